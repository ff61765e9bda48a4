// The bench session: its parts put together, the monitor that asks each of them to look and
// delivers what they say, and the teardown order.
#include "session/bench_session.h"

#include <pthread.h>

#include <algorithm>

#include "link/pcap_file_capture.h"

namespace tessaro {
namespace {

bool IsRealAdapter(const std::string& name) {
  return !IsSimulatedAdapterName(name) && !name.starts_with(kCaptureFilePrefix);
}

// The defaults of the hooks a front end leaves empty.
SessionOptions WithDefaults(SessionOptions options) {
  if (!options.open) {
    options.open = [sim = options.simConfig,
                    host = HostEndOptions{options.hostFrames, options.kernelBufferBytes}](
                       const std::string& name) { return OpenAdapterByName(name, sim, host); };
  }
  // Facts a front end (or a test) gives also say whether the link is up before a send.
  const bool factsGiven = static_cast<bool>(options.interfaceFacts);
  if (!factsGiven) {
    options.interfaceFacts = [](const std::string& name) {
      return IsRealAdapter(name) ? ReadInterfaceFacts(name) : InterfaceFacts{};
    };
  }
  if (!options.interfaceLink && factsGiven) options.interfaceLink = options.interfaceFacts;
  if (!options.interfaceLink) {
    options.interfaceLink = [](const std::string& name) {
      return IsRealAdapter(name) ? ReadInterfaceLink(name) : InterfaceFacts{};
    };
  }
  if (!options.listDevices) options.listDevices = ListPcapDevices;
  return options;
}

}  // namespace

BenchSession::BenchSession(SessionOptions options)
    : options_(WithDefaults(std::move(options))),
      audio_(options_.sound ? std::make_unique<AudioPlayer>(options_.audioDumpPath) : nullptr),
      video_(options_.display, audio_.get()),
      upgrade_(UpgradeLink{
          &handle_, &video_.upgradeAck, [this] { return video_.Receiving(); }, options_.ackTimeout,
          // A real adapter, which other programs on the host may open too (not the board inside
          // this process, nor a capture file).
          [this] {
            const std::string name = link_.AdapterName();
            return IsRealAdapter(name) && link_.Simulator() == nullptr ? name : std::string();
          }}),
      link_(options_, video_, handle_, upgrade_, recording_,
            LinkHooks{[this] { camera_.ForgetBoard(); }, [this] { camera_.DropDriver(); }}),
      camera_(options_, link_, video_, handle_, journal_) {
  if (audio_) soundReady_ = audio_->Create(options_.sound) == 1;
  video_.SetShownFrameTap(&taps_);
  video_.SetSampleTap(&sampleTaps_);
  // The monitor hears of a receive thread that ended by itself at once, not at its next look.
  video_.SetReceiveEndedHook([this] { monitorWake_.notify_one(); });
  monitor_ = std::thread(&BenchSession::MonitorLoop, this);
}

BenchSession::~BenchSession() {
  Close();
  {
    MutexLock lock(monitorLock_);
    stop_ = true;
  }
  monitorWake_.notify_one();
  if (monitor_.joinable()) monitor_.join();
  if (audio_) audio_->Destroy();
}

void BenchSession::SetListener(SessionListener* listener) {
  MutexLock lock(listenerLock_);
  listener_ = listener;
}

// ---------------------------------------------------------------------------------------------
// Adapters and the link

void BenchSession::RescanAdapters() {
  std::vector<DeviceInfo> devices;
  std::string error;
  const bool listed = options_.listDevices(devices, error) == 0;
  // A failed listing still fills the list with whatever was returned; the error text set next is
  // then not empty, so the two cases can be told apart.
  adapters_.Fill(devices, true);
  adapters_.SetListError(listed ? std::string() : (error.empty() ? "unknown error" : error));
}

bool BenchSession::RefreshAdapterStates() {
  return adapters_.UpdateStates(options_.interfaceFacts);
}

Result<void> BenchSession::Open(const std::string& name) {
  if (Result<void> opened = link_.Open(name); !opened.Ok()) return opened;
  Post(AdapterOpened{name});
  return {};
}

void BenchSession::Close() {
  std::optional<std::string> closed = link_.Close();
  if (!closed) return;
  Post(AdapterClosed{std::move(*closed)});
}

// ---------------------------------------------------------------------------------------------
// Video

Result<void> BenchSession::StartVideo() {
  Result<void> started = link_.StartVideo();
  if (started.Ok()) monitorWake_.notify_one();
  return started;
}

bool BenchSession::MtuTooLowFor1080p() const {
  const std::optional<int> mtu = Mtu();
  // An unknown MTU does not count as too low.
  return mtu && *mtu < kMtuFor1080p;
}

FrameCopy BenchSession::CopyReadyFrame() {
  FrameCopy copy;
  // The pixels are held by a shared pointer, so copying a FrameCopy does not copy the image.
  auto pixels = std::make_shared<std::vector<std::uint8_t>>();
  int width = 0;
  int height = 0;
  video_.CopyReadyFrame(*pixels, width, height);
  copy.geometry = FrameGeometry{width, height};
  // A negative count is raised to 0 first, since -1 cast to an unsigned number would become the
  // largest one.
  copy.number = static_cast<std::uint64_t>(std::max(0, video_.frameCount.load()));
  // Stamped here, so it is the time of this copy.
  copy.completed = std::chrono::system_clock::now();
  copy.pixels = std::move(pixels);
  return copy;
}

// ---------------------------------------------------------------------------------------------
// Audio

void BenchSession::SetAudioPlaying(bool playing) {
  if (!audio_) return;
  if (playing) {
    audio_->Play();
  } else {
    audio_->Stop();  // halts at once; the silence refill is the playback thread's
  }
}

// ---------------------------------------------------------------------------------------------
// Maintenance

Result<RegisterWrite> BenchSession::SendRegister(int address, int value, std::string_view origin) {
  Result<DriverReport> sent = WriteRegister(kBaseBusAddress, address, value, origin);
  if (!sent.Ok()) return sent.Error();
  return RegisterWrite{static_cast<std::uint8_t>(sent->busAddress),
                       static_cast<std::uint16_t>(address), static_cast<std::uint8_t>(value)};
}

// ---------------------------------------------------------------------------------------------
// Upgrade

Result<std::shared_ptr<UpgradeJob>> BenchSession::StartUpgrade(const std::string& imagePath) {
  if (link_.Phase() == LinkPhase::kClosed) upgrade_.StopUpgrade();
  // Only the receive path brings the acknowledgements.
  if (Result<void> receiving = link_.StartReceiving(); !receiving.Ok()) return receiving.Error();
  Result<std::shared_ptr<UpgradeJob>> started = upgrade_.StartUpgrade(imagePath);
  monitorWake_.notify_one();
  return started;
}

// ---------------------------------------------------------------------------------------------
// The monitor: asks each part to look, and says what they found

void BenchSession::Post(SessionEvent event) {
  {
    MutexLock lock(monitorLock_);
    pending_.push_back(std::move(event));
  }
  monitorWake_.notify_one();
}

void BenchSession::Deliver() {
  for (;;) {
    SessionEvent event;
    {
      MutexLock lock(monitorLock_);
      if (pending_.empty()) return;
      event = std::move(pending_.front());
      pending_.pop_front();
    }
    MutexLock lock(listenerLock_);
    if (listener_ != nullptr) listener_->OnSessionEvent(event);
  }
}

void BenchSession::MonitorLoop() {
  pthread_setname_np(pthread_self(), "session-monitor");
  for (;;) {
    std::uint64_t serving = 0;
    {
      MutexLock lock(monitorLock_);
      // A wake-up before the period is only an earlier look.
      if (!stop_ && pending_.empty() && looksAsked_ == looksServed_)
        monitorWake_.wait_for(lock, options_.monitorPeriod);
      if (stop_) break;
      serving = looksAsked_;
    }
    Deliver();
    MonitorStep(std::chrono::steady_clock::now());
    {
      MutexLock lock(monitorLock_);
      looksServed_ = serving;
    }
    lookDone_.notify_all();
    Deliver();
  }
  {
    MutexLock lock(monitorLock_);
    looksServed_ = looksAsked_;  // no look is coming: nobody waits for one
  }
  lookDone_.notify_all();
  Deliver();
}

void BenchSession::LookNow(std::chrono::milliseconds patience) {
  // The monitor's own listener calls would wait for themselves.
  if (std::this_thread::get_id() == monitor_.get_id()) return;
  MutexLock lock(monitorLock_);
  if (stop_) return;
  const std::uint64_t ticket = ++looksAsked_;
  monitorWake_.notify_one();
  lookDone_.wait_for(lock, patience,
                     [&]() REQUIRES(monitorLock_) { return looksServed_ >= ticket; });
}

void BenchSession::MonitorStep(std::chrono::steady_clock::time_point now) {
  std::vector<SessionEvent> events;
  // The camera is looked at before the link's condition is published: a front end that sees a
  // replay's end then also sees the board its packets named.
  link_.Observe(now, events, [&](const LinkLook& look) { camera_.Observe(now, look, events); });
  upgradeWatch_.Observe(upgrade_.CurrentUpgrade(), events);
  if (std::optional<SessionEvent> ended = recording_.Observe()) events.push_back(*ended);
  ObserveAudioDump(events);
  for (SessionEvent& event : events) Post(std::move(event));
}

void BenchSession::ObserveAudioDump(std::vector<SessionEvent>& events) {
  if (!audio_ || audioDumpReported_) return;
  std::string failure = audio_->DumpFailure();
  if (failure.empty()) return;
  audioDumpReported_ = true;
  events.emplace_back(AudioDumpFailed{std::move(failure)});
}

}  // namespace tessaro
