// OpenDev, the status tick's camera identification and Init, and the teardown order.
#include "session/link_session.h"

#include "camera/register_journal.h"

#include <unistd.h>

#include <climits>

#include "base/prompts.h"
#include "maint/upgrade_owner.h"

namespace tessaro {

// Opens and closes one adapter, runs video on its handle, and identifies and initialises the
// camera from a periodic tick. ToggleDevice switches between open and closed; once the video path
// reports a type code, StatusTick creates a driver through the hooks and carries out a pending
// Init. Video stops before the handle is replaced or closed, and a running upgrade is stopped
// before the close. The destructor goes through Shutdown, which follows the same rule.
std::string OpenFailureDetail(const std::string& error, bool permissionDenied,
                              const std::string& binaryPath) {
  std::string detail = error.empty() ? "The adapter could not be opened." : error;
  // Leaving out the first letter matches both "Permission" and "permission", so the hint also
  // appears when only the error text tells of the missing privilege.
  const bool noPrivilege = permissionDenied || error.find("ermission") != std::string::npos ||
                           error.find("not permitted") != std::string::npos;
  if (noPrivilege) {
    detail +=
        "\n\nCapturing needs the CAP_NET_RAW capability. Run as root, or grant it to the "
        "program once after each build:\n    sudo setcap cap_net_raw,cap_net_admin=eip " +
        (binaryPath.empty() ? std::string("tessaro") : binaryPath);
  }
  return detail;
}

std::string CurrentBinaryPath() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  // readlink does not terminate the text, so the length comes from its result. On failure the
  // empty path makes OpenFailureDetail name plain "tessaro" instead.
  return std::string(path, static_cast<std::size_t>(n));
}

LinkSessionHooks DefaultLinkSessionHooks(DriverContext context, SimConfig simConfig) {
  LinkSessionHooks hooks;
  // The configuration is captured by value, so the hook can outlive this function's arguments.
  hooks.open = [simConfig](const AdapterEntry& entry) { return OpenAdapter(entry, simConfig); };
  hooks.createDriver = [context](int typeCode, CaptureHandle* captureHandle) {
    return CreateCameraDriver(typeCode, captureHandle, context);
  };
  hooks.stopUpgrade = [] { UpgradeOwner::Instance().StopRunning(); };
  return hooks;
}

LinkSession::LinkSession(VideoPath& video, LinkSessionHooks hooks)
    : video_(video), hooks_(std::move(hooks)) {}

LinkSession::~LinkSession() { Shutdown(); }

void LinkSession::StopVideo() { video_.Stop(); }

void LinkSession::CloseHandle() {
  // Returning here makes a repeated close harmless, as when Shutdown follows a toggle that already
  // closed the adapter.
  if (!opened_.captureHandle) return;
  // The upgrade worker sends on this handle; it must be gone before the handle is.
  if (hooks_.stopUpgrade) hooks_.stopUpgrade();
  opened_.Close();
}

DeviceToggleOutcome LinkSession::ToggleDevice(int selection) {
  DeviceToggleOutcome outcome;
  if (adapters_.Empty()) return outcome;
  // Both directions need this, but an empty adapter list returns earlier and leaves the video
  // alone.
  StopVideo();

  if (deviceOpen_ == 0) {
    const AdapterEntry* entry = adapters_.ForSelection(selection);
    OpenedAdapter result;
    if (entry != nullptr && hooks_.open) {
      result = hooks_.open(*entry);
    } else {
      result.error = "No adapter is selected.";
    }
    // On failure the session stays closed with its state untouched, so the next toggle tries to
    // open again.
    if (!result.Ok()) {
      outcome.kind = DeviceToggleOutcome::Kind::OpenFailed;
      outcome.detail =
          OpenFailureDetail(result.error, result.permissionDenied, CurrentBinaryPath());
      return outcome;
    }
    opened_ = std::move(result);
    // Another board may sit on the cable now: nothing is known of its registers.
    if (hooks_.journal != nullptr) hooks_.journal->ResetShadow();
    statusTimer_ = 1;
    deviceOpen_ = 1;
    outcome.kind = DeviceToggleOutcome::Kind::Opened;
    return outcome;
  }

  statusTimer_ = 0;
  // StatusTick creates a driver only when there is none, so dropping it here lets the next link
  // get one for the type reported then.
  cameraDriver_.reset();
  CloseHandle();
  deviceOpen_ = 0;
  outcome.kind = DeviceToggleOutcome::Kind::Closed;
  return outcome;
}

bool LinkSession::StartVideo() {
  if (!opened_.captureHandle) return false;
  return video_.Start(opened_.captureHandle.get());
}

void LinkSession::StatusTick(bool fullScreen, StatusDisplay& display, Prompts& prompts) {
  const int frameCount = video_.frameCount.load();
  if (!fullScreen) {
    display.SetText(kFrameRateReadoutId, FrameRateText(frameCount, video_.lastFrameCount.load()));
    display.SetText(kVersionReadoutId, VersionText(video_.status.version.load()));
  }

  std::string_view typeText = CameraTypeText(kTypeNone);
  // Read once, so the driver and the readout text use the same code even if the receiving side
  // changes it meanwhile.
  const int type = video_.status.type.load();
  if (type != kTypeNone) {
    // A driver made for an earlier code stays until the link is closed.
    if (!cameraDriver_ && hooks_.createDriver) {
      cameraDriver_ = hooks_.createDriver(type, opened_.captureHandle.get());
    }
    typeText = CameraTypeText(type);
  }

  // A request made before the type is known stays pending until a tick has a driver.
  if (cameraDriver_ && initRequested_ == 1) {
    // Cleared before the attempt, so a failed Init shows its message once and is not retried on
    // each tick; another try needs a new request.
    initRequested_ = 0;
    display.BeginInit();
    RegisterJournal::OriginScope origin(hooks_.journal, "Init Cam (" + std::string(typeText) + ")");
    if (cameraDriver_->Init() == 0) {
      prompts.Message(kInitFailedText, cameraDriver_->TableFileFailure(english_ != 0));
    }
    display.EndInit();
  }

  if (!fullScreen) display.SetText(kCameraTypeReadoutId, typeText);
  // Stored in full screen too, although the readouts are skipped there. Otherwise the first rate
  // shown afterwards would be worked out against a count from before full screen.
  video_.lastFrameCount.store(video_.frameCount.load());
}

void LinkSession::Shutdown() {
  StopVideo();
  statusTimer_ = 0;
  CloseHandle();
  cameraDriver_.reset();
  deviceOpen_ = 0;
}

}  // namespace tessaro
