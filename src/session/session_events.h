// What the bench session tells the front ends: events, the listener they arrive at, and their
// texts in both interface languages.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "base/phrase.h"
#include "maint/upgrade_job.h"
#include "session/link_watch.h"

namespace tessaro {

// The board as its status bytes name it.
struct CameraIdentity {
  int type = -1;     // CameraTypeCode; -1 unknown
  int version = -1;  // firmware version; -1 unknown
  friend bool operator==(const CameraIdentity&, const CameraIdentity&) = default;
};

// "NT99141 v1", "Unknow (type 9) v3", "err" for an unknown board.
std::string CameraIdentityText(const CameraIdentity& identity);

// The events, one type per kind, each with only its own fields.
struct AdapterOpened {
  std::string adapter;
};
struct AdapterClosed {  // by the front end
  std::string adapter;
};
struct LinkChanged {  // the new condition (streaming, silent, down, gone, error, ended)
  std::string adapter;
  LinkCondition link;
};
struct AdapterReopened {  // came back and was opened again; the video resumes
  std::string adapter;
};
struct CameraChanged {  // the driver is made anew for the new type
  std::string adapter;
  CameraIdentity before;
  CameraIdentity after;
};
struct UpgradeProgressed {
  int progress = 0;  // percent of the image sent
};
struct UpgradeEnded {  // complete, stopped or why it failed
  std::shared_ptr<const UpgradeJob> upgrade;
  int progress = 0;
  std::string reason;  // empty unless it failed
};
struct RecordingEnded {  // by itself: the capture failed (kept) or its file could not be written
  std::string path;
  bool kept = false;  // the file holds what was recorded until then
  std::chrono::steady_clock::duration elapsed{};
  std::uint64_t bytes = 0;
  std::string reason;
};
struct AudioDumpFailed {
  std::string reason;
};
struct MtuTooLow {  // below what 1080p needs
  std::string adapter;
  int mtu = 0;
  std::string fix;  // the command that raises it
};

using SessionEventKinds =
    std::variant<AdapterOpened, AdapterClosed, LinkChanged, AdapterReopened, CameraChanged,
                 UpgradeProgressed, UpgradeEnded, RecordingEnded, AudioDumpFailed, MtuTooLow>;

// One event: the kind with its fields (std::visit it with one handler per kind, so that a new
// kind does not compile where it is not handled), and when it happened.
struct SessionEvent : SessionEventKinds {
  using SessionEventKinds::SessionEventKinds;
  SessionEvent() = default;
  std::chrono::system_clock::time_point time = std::chrono::system_clock::now();

  // The kind's fields when it is a `Kind`, else null.
  template <typename Kind>
  const Kind* As() const {
    return std::get_if<Kind>(static_cast<const SessionEventKinds*>(this));
  }
};

// Handlers for std::visit: Overloaded{[](const LinkChanged&) {...}, [](const MtuTooLow&) {...}}.
template <typename... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

// A short machine name of the kind ("opened", "link", "camera_changed", ...), for scripts.
std::string_view EventKindName(const SessionEvent& event);

// Where a front end hears the session. Called on the session's monitor thread, one event at a
// time in the order they happened, never while the session holds a lock of its own: a front
// end posts the event to its own loop. A listener must not open, close or destroy the session.
class SessionListener {
 public:
  virtual ~SessionListener() = default;
  virtual void OnSessionEvent(const SessionEvent& event) = 0;
};

// One line for the window's status line or the command line's output.
std::string EventText(const SessionEvent& event, bool english);

// The link's condition as the health row and `tessaro-cli watch` say it.
std::string LinkConditionText(const LinkCondition& condition, const std::string& adapter,
                              bool english);
// A short machine name of the state ("streaming", "no-video", "link-down", ...), for JSON.
std::string_view LinkStateName(LinkState state);

// The command that raises an interface's MTU far enough for 1080p, and the warning around it.
std::string MtuFixCommand(const std::string& adapter);
std::string MtuWarningText(const std::string& adapter, int mtu, bool english);

namespace session_texts {
inline constexpr Phrase kClosed{"未打开设备", "no adapter open"};
inline constexpr Phrase kIdle{"未播放视频", "video not started"};
inline constexpr Phrase kStreaming{"正在接收视频", "streaming"};
inline constexpr Phrase kNoVideo{"%1 秒未收到摄像机视频 (链路正常)",
                                 "no video from the board for %1 s (link up)"};
inline constexpr Phrase kLinkDown{"链路断开 (无载波) %1 秒", "link down (no carrier) for %1 s"};
inline constexpr Phrase kAdapterGone{"网卡 %1 已不存在, 等待其恢复 (%2)",
                                     "adapter %1 gone, waiting for it to return (%2)"};
inline constexpr Phrase kCaptureError{"接收出错: %1", "capture error: %1"};
inline constexpr Phrase kReplayEnded{"抓包文件已读完", "end of the capture file"};
inline constexpr Phrase kReplayHeld{"回放已暂停", "playback paused"};
inline constexpr Phrase kOpened{"已打开 %1", "%1 opened"};
inline constexpr Phrase kClosedAdapter{"已关闭 %1", "%1 closed"};
inline constexpr Phrase kReopened{"网卡 %1 已恢复, 视频继续",
                                  "adapter %1 is back; the video resumes"};
inline constexpr Phrase kCameraChanged{"摄像机已更换: %1 → %2", "camera changed: %1 → %2"};
inline constexpr Phrase kRecordingStopped{
    "录制在 %1 停止: %2; 已录内容保存在 %3",
    "recording stopped at %1: %2; what was recorded is kept in %3"};
inline constexpr Phrase kRecordingFailed{"录制失败: %1", "recording failed: %1"};
inline constexpr Phrase kAudioDumpFailed{"音频转储失败: %1", "audio dump failed: %1"};
inline constexpr Phrase kMtuTooLow{
    "网卡 %1 的 MTU %2 低于 1080p 所需的 %3, 1080p 数据包会被丢弃. 修正: %4",
    "the MTU %2 of %1 is below the %3 that 1080p needs, so 1080p packets are dropped; fix: %4"};
}  // namespace session_texts

}  // namespace tessaro
