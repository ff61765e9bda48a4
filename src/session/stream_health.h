// Stream health for the window's readout: once a second, the rates of the last second and the
// loss counters, and whether anything was lost in that second (amber) or a whole frame (red).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/phrase.h"
#include "link/video_path.h"
#include "session/link_watch.h"

namespace tessaro {

enum class HealthState { Closed, Idle, Good, Losses, FrameLost };

// What the readout shows.
struct HealthReadout {
  HealthState state = HealthState::Closed;
  int width = 0;
  int height = 0;
  double framesReceivedPerSecond = 0;
  double framesShownPerSecond = 0;
  double packetsPerSecond = 0;
  double megabitsPerSecond = 0;
  ReceiveStats totals;  // since the video started
  // What the link is doing, the adapter's name, and what its interface says.
  LinkCondition link;
  std::string adapter;
  std::optional<int> mtu;
  std::optional<std::uint64_t> interfaceRxDropped;
};

class StreamHealth {
 public:
  using Clock = std::chrono::steady_clock;

  // One sample a second while the link is open: the path's counters, the frames painted so far
  // and the geometry. The first sample after Reset has no second to compare with: rates 0.
  HealthReadout Update(const ReceiveStats& stats, std::uint64_t framesShown, int width, int height,
                       Clock::time_point now = Clock::now());
  // The link closed: the readout says so instead of keeping the last figures.
  HealthReadout Closed();
  // A new start of the video: counters begin again from zero.
  void Reset();

 private:
  struct Sample {
    ReceiveStats stats;
    std::uint64_t framesShown = 0;
    Clock::time_point time;
  };
  std::optional<Sample> last_;
};

// The loss counters that turn the readout amber when they grow.
std::uint64_t LossTotal(const ReceiveStats& stats);

// The readout's figures as one line ("1920x1080  30.0/30.0 fps  64.8 kpps  1039.9 Mbit/s ...").
std::string HealthText(const HealthReadout& readout, bool english);

// What each figure counts, for its tooltip.
namespace health_texts {
inline constexpr Phrase kClosed{"未打开设备", "No adapter open"};
inline constexpr Phrase kIdle{"无视频", "No video"};
inline constexpr Phrase kGeometry{"最近一帧的分辨率", "Size of the last frame"};
inline constexpr Phrase kFps{"每秒收到的完整帧 / 每秒显示的帧",
                             "Frames completed per second / frames painted per second"};
inline constexpr Phrase kPackets{"每秒收到的数据包", "Packets read per second"};
inline constexpr Phrase kBitrate{"每秒收到的比特 (以太网帧长度)",
                                 "Bits read per second (Ethernet frame lengths)"};
inline constexpr Phrase kMissing{"已完成帧中未收到的半行",
                                 "Half lines not received in completed frames"};
inline constexpr Phrase kLost{"开始但未完成的帧", "Frames begun that never completed"};
inline constexpr Phrase kKernel{"内核缓冲区丢弃的包",
                                "Packets the kernel dropped (capture buffer full)"};
inline constexpr Phrase kSimulated{"模拟链路缓冲区满时丢弃的包 (无内核参与)",
                                   "Packets the simulated board's in-process link dropped (its "
                                   "buffer was full; no kernel is involved)"};
inline constexpr Phrase kRxDropped{"网卡接收丢弃计数 (rx_dropped, 包括超过 MTU 的帧)",
                                   "The interface's rx_dropped count since the video started "
                                   "(frames too long for the MTU among them)"};
inline constexpr Phrase kInterface{"网卡丢弃的包", "Packets the interface dropped"};
inline constexpr Phrase kTruncated{"比其格式短的包", "Packets shorter than their layout"};
inline constexpr Phrase kInvalid{"地址字节错误的包", "Packets with wrong address bytes"};
inline constexpr Phrase kIgnored{"短于1200字节的帧 (其他流量)",
                                 "Frames shorter than 1200 bytes (other traffic)"};
inline constexpr Phrase kOutOfRange{"行号超出帧高的包",
                                    "Packets whose line number is beyond the frame"};
inline constexpr Phrase kAmber{"最近一秒有丢失", "Something was lost in the last second"};
inline constexpr Phrase kRed{"最近一秒丢失了整帧", "A whole frame was lost in the last second"};
inline constexpr Phrase kPacketsName{"数据包", "packets"};
inline constexpr Phrase kPacketsTotal{"视频开始以来收到的数据包",
                                      "Packets read since the video started"};
// The counters' short names, in the order the readout shows them.
inline constexpr Phrase kLostName{"丢帧", "lost"};
inline constexpr Phrase kMissingName{"缺半行", "missing"};
inline constexpr Phrase kKernelName{"内核丢包", "kernel"};
inline constexpr Phrase kInterfaceName{"网卡丢包", "if"};
inline constexpr Phrase kTruncatedName{"截短", "trunc"};
inline constexpr Phrase kInvalidName{"无效", "invalid"};
inline constexpr Phrase kIgnoredName{"忽略", "ignored"};
inline constexpr Phrase kOutOfRangeName{"越界", "range"};
inline constexpr Phrase kSimulatedName{"模拟链路丢包", "sim"};
inline constexpr Phrase kRxDroppedName{"网卡接收丢弃", "rx_dropped"};
// The MTU's warning in short, for the row; the whole one, with the fix, is its tooltip.
inline constexpr Phrase kMtuShort{"MTU %1 < %2 (1080p 会被丢弃)", "MTU %1 < %2 (1080p is dropped)"};
// A fitted view that shows part of the frame. %1 the part shown, %2 the frame ("1920x1080").
inline constexpr Phrase kCropped{
    "显示 %1 (整帧 %2); 看整帧请选 \"保持比例\" 或 Overlay",
    "showing %1 of %2; for the whole frame choose \"Fit, aspect kept\" or Overlay"};
// The readout's context menu: every count from zero, the link left as it is.
inline constexpr Phrase kResetCounters{"计数清零", "Reset counters"};
inline constexpr Phrase kResetTip{"右键: 计数清零 (不影响连接)",
                                  "Right click: reset counters (the link is left alone)"};
}  // namespace health_texts

// Where a counter means something.
enum class CounterApplies { kAlways, kRealAdapter, kSimulatedBoard };

// One counter of the stream as every front end shows it: tessaro-cli watch (its JSON line and
// its text), the Python module's health(), the window's health row, and LossTotal.
struct StreamCounter {
  std::uint64_t ReceiveStats::*member;
  std::string_view key;    // the JSON and Python key: "kernel_drops"
  std::string_view label;  // in watch's text line, with the separator before it
  bool loss;               // counts in LossTotal
  int rowPlace;            // its place in the health row; -1: not shown there
  Phrase name;             // the health row's short name
  Phrase help;             // what it counts: the row's tooltip
  CounterApplies applies = CounterApplies::kAlways;
};

// In the order of the JSON line and the text line.
inline constexpr std::array<StreamCounter, 10> kStreamCounters{{
    {&ReceiveStats::packets, "packets", " | packets", false, -1, health_texts::kPacketsName,
     health_texts::kPacketsTotal},
    {&ReceiveStats::ignored, "ignored", " ignored", true, 6, health_texts::kIgnoredName,
     health_texts::kIgnored},
    {&ReceiveStats::truncated, "truncated", " truncated", true, 4, health_texts::kTruncatedName,
     health_texts::kTruncated},
    {&ReceiveStats::invalid, "invalid", " invalid", true, 5, health_texts::kInvalidName,
     health_texts::kInvalid},
    {&ReceiveStats::outOfRange, "out_of_range", " out-of-range", true, 7,
     health_texts::kOutOfRangeName, health_texts::kOutOfRange},
    {&ReceiveStats::missingHalfLines, "missing_half_lines", " missing-half-lines", true, 1,
     health_texts::kMissingName, health_texts::kMissing},
    {&ReceiveStats::framesLost, "frames_lost", " frames-lost", true, 0, health_texts::kLostName,
     health_texts::kLost},
    {&ReceiveStats::kernelDrops, "kernel_drops", " | drops kernel", true, 2,
     health_texts::kKernelName, health_texts::kKernel, CounterApplies::kRealAdapter},
    {&ReceiveStats::interfaceDrops, "interface_drops", " interface", true, 3,
     health_texts::kInterfaceName, health_texts::kInterface, CounterApplies::kRealAdapter},
    // No kernel is involved in the simulated board's link: its losses say what they are.
    {&ReceiveStats::simulatedDrops, "simulated_link_drops", " simulated-link", true, 8,
     health_texts::kSimulatedName, health_texts::kSimulated, CounterApplies::kSimulatedBoard},
}};

// The counters of the health row, in its order (the interface's rx_dropped follows them).
inline constexpr int kRowCounters = 9;
constexpr const StreamCounter& RowCounter(int place) {
  for (const StreamCounter& counter : kStreamCounters) {
    if (counter.rowPlace == place) return counter;
  }
  return kStreamCounters[0];
}

}  // namespace tessaro
