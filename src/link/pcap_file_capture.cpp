// Capture files behind the capture handle. libpcap reads a file through a stdio stream and waits
// in read() for as long as a FIFO's writer keeps quiet, where nothing can wake it. So libpcap
// reads here from a stream of our own that reads the descriptor only after a poll on it and on
// a wake-up descriptor: a stop is prompt, and between records the read times out as a live
// adapter's does.
#include "link/pcap_file_capture.h"

#include <fcntl.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/file_io.h"
#include "link/protocol.h"

namespace tessaro {
namespace {

constexpr std::size_t kReadChunkBytes = 65536;

class PcapFileCapture final : public CaptureHandle {
 public:
  PcapFileCapture(int fd, bool ownsFd, int wakeFd, std::string name, bool hostFrames)
      : fd_(fd),
        ownsFd_(ownsFd),
        wakeFd_(wakeFd),
        name_(std::move(name)),
        hostFrames_(hostFrames) {}

  ~PcapFileCapture() override {
    // pcap_close closes the stream it read from; a stream it never took is closed here.
    if (pcap_ != nullptr) {
      pcap_close(pcap_);
    } else if (stream_ != nullptr) {
      std::fclose(stream_);
    }
    if (ownsFd_) ::close(fd_);
    ::close(wakeFd_);
  }
  PcapFileCapture(const PcapFileCapture&) = delete;
  PcapFileCapture& operator=(const PcapFileCapture&) = delete;

  // Creates the stream libpcap reads. False with LastError() set.
  bool CreateStream() {
    const cookie_io_functions_t functions{&ReadThunk, nullptr, &SeekThunk, &CloseThunk};
    stream_ = fopencookie(this, "r", functions);
    if (stream_ == nullptr) {
      error_ = ErrorText(errno);
      return false;
    }
    // As large as a pipe's buffer: libpcap's many small reads are served from it.
    std::setvbuf(stream_, nullptr, _IOFBF, kReadChunkBytes);
    return true;
  }

  // Reads the file header and checks the link type. False with LastError() set.
  bool OpenReader() {
    char errorText[PCAP_ERRBUF_SIZE] = {};
    pcap_t* pcap = pcap_fopen_offline(stream_, errorText);
    if (pcap == nullptr) {
      error_ = errorText;
      return false;
    }
    pcap_ = pcap;
    const int linkType = pcap_datalink(pcap_);
    if (linkType != DLT_EN10MB) {
      const char* linkName = pcap_datalink_val_to_name(linkType);
      error_ = "a capture of link type " +
               (linkName != nullptr ? std::string(linkName) : std::to_string(linkType)) +
               ", not Ethernet";
      return false;
    }
    return true;
  }

  Result<void> Send(std::span<const std::uint8_t>) override {
    return Fail(FailureKind::kState,
                Name() + " is a capture file replayed read-only; nothing can be sent on it");
  }

  int Next(CapturedFrame& frame) override {
    for (;;) {
      const int result = NextRecord(frame);
      // A capture of the whole conversation holds the host's own frames, which a live adapter
      // never hands to its reader.
      if (result != kNextFrame || hostFrames_ || !IsHostFrame(frame.bytes)) return result;
    }
  }

  int NextRecord(CapturedFrame& frame) {
    if (cut_) return kNextBreak;  // a stop came in the middle of a record: the rest is unreadable
    if (failed_) return kNextError;
    if (TakeBreak()) return kNextBreak;
    if (!eof_ && readErrno_ == 0 && !Buffered()) {
      // Between records with nothing read ahead: wait as a live adapter does, at most its read
      // time-out. Once the descriptor is readable, the read below does not wait.
      switch (WaitForInput(kReadTimeoutMs)) {
        case Waited::kTimeout:
          return kNextTimeout;
        case Waited::kWoken:
          TakeBreak();
          return kNextBreak;
        case Waited::kReadable:
          break;
      }
    }
    if (pcap_ == nullptr && !OpenReader()) return Failed();
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    const int result = pcap_next_ex(pcap_, &header, &data);
    if (result == 1) {
      frame.bytes = {data, header->caplen};
      frame.recorded =
          std::chrono::seconds(header->ts.tv_sec) + std::chrono::microseconds(header->ts.tv_usec);
      frame.wireLength = header->len;
      return kNextFrame;
    }
    if (result == PCAP_ERROR_BREAK) return kNextBreak;  // the end of the file
    error_ = pcap_geterr(pcap_);
    return Failed();
  }

  void BreakLoop() override {
    breakPending_.store(true);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
  }

  std::string Name() const override { return name_; }
  std::string LastError() const override { return error_; }

 private:
  enum class Waited { kReadable, kTimeout, kWoken };

  static ssize_t ReadThunk(void* self, char* out, std::size_t size) {
    return static_cast<PcapFileCapture*>(self)->ReadForLibpcap(out, size);
  }
  // Only telling the position is possible: ftell then says how much libpcap has taken.
  static int SeekThunk(void* self, off64_t* offset, int whence) {
    if (whence != SEEK_CUR || *offset != 0) {
      errno = ESPIPE;
      return -1;
    }
    *offset = static_cast<PcapFileCapture*>(self)->given_;
    return 0;
  }
  static int CloseThunk(void*) { return 0; }  // the descriptors are closed by the handle

  // The stream's reads: they wait as long as the writer takes (libpcap asks only when it needs
  // more of a record or of the file header), but a stop ends them.
  ssize_t ReadForLibpcap(char* out, std::size_t size) {
    for (;;) {
      if (eof_) return 0;
      if (readErrno_ != 0) {
        errno = readErrno_;
        return -1;
      }
      if (WaitForInput(-1) == Waited::kWoken) {
        cut_ = true;
        errno = EINTR;
        return -1;
      }
      const ssize_t n = ::read(fd_, out, size);
      if (n > 0) {
        given_ += n;
        return n;
      }
      if (n == 0) {
        eof_ = true;
      } else if (errno != EINTR && errno != EAGAIN) {
        // EAGAIN: someone else made a shared standard input non-blocking; wait again.
        readErrno_ = errno;
      }
    }
  }

  // True when the stream holds bytes read ahead that libpcap has not taken yet.
  bool Buffered() {
    const off64_t taken = ftello64(stream_);
    return taken < 0 || taken != given_;
  }

  // Waits until the descriptor has data (or its end, or an error) or a break; -1: no time limit.
  Waited WaitForInput(int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
      int wait = timeoutMs;
      if (timeoutMs >= 0) {
        wait = static_cast<int>(std::max<std::int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                   .count()));
      }
      const int n = ::poll(fds, 2, wait);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Waited::kReadable;  // the read reports the error
      if (fds[1].revents != 0) return Waited::kWoken;
      if (n == 0) return Waited::kTimeout;
      return Waited::kReadable;
    }
  }

  bool TakeBreak() {
    if (!breakPending_.exchange(false)) return false;
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t ignored = ::read(wakeFd_, &count, sizeof count);
    return true;
  }

  // A stop during libpcap's read is a break; anything else ends the stream with the reason kept.
  int Failed() {
    if (cut_) {
      TakeBreak();
      return kNextBreak;
    }
    failed_ = true;
    return kNextError;
  }

  const int fd_;
  const bool ownsFd_;
  const int wakeFd_;
  const std::string name_;
  const bool hostFrames_;  // hands the host's own frames over too
  off64_t given_ = 0;      // bytes handed to the stream so far
  bool eof_ = false;
  int readErrno_ = 0;
  bool cut_ = false;
  bool failed_ = false;
  std::atomic<bool> breakPending_{false};
  std::FILE* stream_ = nullptr;
  pcap_t* pcap_ = nullptr;
  std::string error_;
};

OpenResult OpenFailure(std::string error) {
  OpenResult result;
  result.error = std::move(error);
  return result;
}

}  // namespace

OpenResult OpenPcapFile(const std::string& path, FileFrames frames) {
  const bool standardInput = path == kStandardInputName;
  const std::string shown = standardInput ? "standard input" : path;
  // Non-blocking, so that opening a FIFO does not wait for its writer; reads wait in poll.
  const int fd = standardInput ? STDIN_FILENO
                               : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return OpenFailure(path + ": " + ErrorText(errno));
  auto closeOwn = [&] {
    if (!standardInput) ::close(fd);
  };
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int code = errno;
    closeOwn();
    return OpenFailure(shown + ": " + ErrorText(code));
  }
  if (S_ISDIR(info.st_mode)) {
    closeOwn();
    return OpenFailure(shown + ": is a directory");
  }
  if (::isatty(fd) == 1) {
    closeOwn();
    return OpenFailure(shown + ": is a terminal, not a capture file");
  }
  if (!standardInput) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd < 0) {
    const int code = errno;
    closeOwn();
    return OpenFailure(ErrorText(code));
  }
  auto capture = std::make_unique<PcapFileCapture>(fd, !standardInput, wakeFd, "file:" + path,
                                                   frames == FileFrames::kAll);
  if (!capture->CreateStream()) return OpenFailure(shown + ": " + capture->LastError());
  // A regular file has its header now or never; a stream's header comes when its writer sends it.
  if (S_ISREG(info.st_mode) && !capture->OpenReader())
    return OpenFailure(shown + ": " + capture->LastError());
  OpenResult result;
  result.handle = std::move(capture);
  return result;
}

}  // namespace tessaro
