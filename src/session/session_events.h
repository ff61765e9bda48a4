// What the bench session tells the front ends: events, the listener they arrive at, and their
// texts in both interface languages.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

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

enum class SessionEventKind {
  kOpened,           // `adapter` was opened
  kClosed,           // `adapter` was closed by the front end
  kLinkChanged,      // `link` is the new condition (streaming, silent, down, gone, error, ended)
  kReopened,         // `adapter` came back and was opened again; the video resumes
  kCameraChanged,    // `before` -> `after`; the driver is made anew for the new type
  kUpgradeProgress,  // `progress` percent of the image sent
  kUpgradeEnded,     // `upgrade` has ended (complete, stopped or why it failed)
  kRecordingEnded,   // the recording of `path` ended by itself: `reason`, `kept`
  kAudioDumpFailed,  // `reason`
  kMtuTooLow,        // `adapter`'s MTU `mtu` is below what 1080p needs; `reason` holds the fix
};

struct SessionEvent {
  SessionEventKind kind = SessionEventKind::kOpened;
  std::chrono::system_clock::time_point time = std::chrono::system_clock::now();
  std::string adapter;
  LinkCondition link;
  CameraIdentity before;
  CameraIdentity after;
  int progress = 0;
  std::shared_ptr<const UpgradeJob> upgrade;
  std::string path;
  bool kept = false;  // kRecordingEnded: the file holds what was recorded until then
  std::chrono::steady_clock::duration elapsed{};  // kRecordingEnded: how long it ran
  std::uint64_t bytes = 0;                        // kRecordingEnded: its size
  int mtu = 0;
  std::string reason;
};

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
