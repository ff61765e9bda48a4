// The main window's own texts beyond its control captions: the status line, reasons shown on
// controls that cannot act, shortcut hints and the adapter list's marks, in both languages.
#pragma once

#include <array>
#include <string_view>

#include "base/phrase.h"

namespace tessaro::window_texts {

// Snapshots written at once (Ctrl+S) and how they ended. %1 is a path or a reason.
inline constexpr Phrase kSnapshotSaved{"已保存快照: %1", "Snapshot saved: %1"};
inline constexpr Phrase kSnapshotNotSaved{"快照未保存: %1", "Snapshot not saved: %1"};

// Why a control cannot act, as its tooltip while it is disabled and in the status line.
inline constexpr Phrase kNeedsAdapter{"未打开设备: 请先打开设备",
                                      "No adapter is open: press Open Device first"};
inline constexpr Phrase kNoSoundOutput{"无声音输出", "no sound output"};
inline constexpr Phrase kNoSoundOutputTip{
    "没有声音输出设备, 无法播放音频。%1",
    "There is no sound output, so audio cannot be played. %1"};

// What would stop the receive path while a firmware upgrade sends: the question and its answer.
inline constexpr Phrase kCloseDuringUpgrade{
    "摄像机程序正在升级。现在关闭设备会中断升级，摄像机可能无法再启动。确定要关闭吗？",
    "The camera program upgrade is still running. Closing the adapter now stops it half-way and "
    "may leave the camera unable to start. Close anyway?"};
inline constexpr Phrase kCloseAnswerYes{"关闭设备", "Close"};

// Over a picture that is no longer live. %1 is the time of day the last frame came.
inline constexpr Phrase kNoSignalSince{"无信号 (自 %1 起)", "No signal since %1"};

// Playing a recording in the window. %1 is the file, %2 why it did not open.
inline constexpr Phrase kOpenRecording{"打开录像...", "Open recording..."};
inline constexpr Phrase kOpenRecordingTip{
    "在窗口中播放捕获文件 (.pcap): 画面、状态和仪表如同实时摄像机, 不发送任何内容",
    "Play a capture file (.pcap) in the window: picture, status and instruments as from a live "
    "board, with nothing sent"};
inline constexpr Phrase kRecordingNotOpened{"无法打开录像 %1: %2",
                                            "The recording %1 could not be opened: %2"};
inline constexpr Phrase kReplayNoSending{"正在播放捕获文件: 不发送任何内容",
                                         "A capture file is playing: nothing is sent"};

// A firmware upgrade in the status line while it sends. %1 is the percentage.
inline constexpr Phrase kUpgradeRunning{"升级中 %1%", "Upgrading %1%"};
inline constexpr Phrase kUpgradeStop{"停止升级", "Stop upgrade"};
inline constexpr Phrase kUpgradeStopTip{"中断升级 (摄像机可能无法再启动)",
                                        "Stop the upgrade half-way (the camera may not start)"};

// Shortcut hints in tooltips.
inline constexpr Phrase kCaptureTip{
    "选择文件名保存快照 (Ctrl+S: 立即保存到 %1)",
    "Save a snapshot under a name you choose (Ctrl+S: save at once into %1)"};
inline constexpr Phrase kVideoAreaTip{"双击或 F11: 全屏 (Esc 退出)",
                                      "Double click or F11: full screen (Esc leaves)"};

// The adapter list: each adapter's state, its MAC address, the rescan button and a list that
// libpcap could not read.
inline constexpr Phrase kSimulatedBoard{"模拟摄像机板", "simulated camera board"};
inline constexpr Phrase kAdapterLinkUp{"已连接", "link up"};
inline constexpr Phrase kAdapterNoLink{"无连接", "no link"};
inline constexpr Phrase kAdapterDown{"未启用", "down"};
inline constexpr Phrase kAdapterGone{"已移除", "removed"};
inline constexpr Phrase kAdapterMac{"MAC 地址: %1", "MAC address: %1"};
inline constexpr Phrase kRescan{"刷新", "Rescan"};
inline constexpr Phrase kRescanTip{"重新列出网卡", "List the adapters again"};
inline constexpr Phrase kRescanOpenTip{"请先关闭设备再刷新",
                                       "Close the adapter before listing again"};
inline constexpr Phrase kNoAdapterList{"无法列出网卡: %1", "The adapters could not be listed: %1"};

// Recording the link. %1 a path, %2 the time it ran, %3 its size, or %1 a reason.
inline constexpr Phrase kRecordButton{"录制", "Record"};
inline constexpr Phrase kStopRecordButton{"停止录制", "Stop recording"};
inline constexpr Phrase kRecordTip{
    "将收发的帧录制到捕获文件 (.pcap), 或将画面录制到视频文件 (.mkv 无损, .mp4 H.264) "
    "(Ctrl+R: 立即录制捕获文件到 %1)",
    "Record the frames sent and received to a capture file (.pcap), or the picture to a video "
    "file (.mkv lossless, .mp4 H.264) (Ctrl+R: a capture at once into %1)"};
inline constexpr Phrase kRecording{"正在录制到 %1: %2, %3", "Recording to %1: %2, %3"};
inline constexpr Phrase kRecorded{"已录制 %1: %2, %3", "Recorded %1: %2, %3"};
// %4 the free space left on its disk, %5 the margin under which a recording stops.
inline constexpr Phrase kRecordingWithSpace{"正在录制到 %1: %2, %3 (磁盘剩余 %4)",
                                            "Recording to %1: %2, %3 (%4 free)"};
inline constexpr Phrase kRecordedLowSpace{
    "录制已停止, 磁盘剩余 %4, 不足 %5: 已录制 %1: %2, %3",
    "Recording stopped with %4 free on its disk, less than %5: recorded %1: %2, %3"};
inline constexpr Phrase kRecordFailed{"录制失败: %1", "Recording failed: %1"};
// A video file: %1 a path, %2 the time it ran, %3 its size, %4 the frames written, %5 the frames
// the encoder did not take in time. %1 the name whose suffix says nothing known.
inline constexpr Phrase kRecordedVideo{"已录制 %1: %2, %3, %4 帧, 丢失 %5 帧",
                                       "Recorded %1: %2, %3, %4 frames, %5 lost"};
inline constexpr Phrase kRecordUnknownSuffix{
    "无法从文件名 %1 判断录制内容: 请用 .pcap (捕获文件), .mkv (无损视频) 或 .mp4 (H.264)",
    "Cannot tell what to record from the name %1: use .pcap (a capture), .mkv (lossless video) "
    "or .mp4 (H.264)"};
inline constexpr Phrase kRecordNeedsVideo{"录制视频文件需要先播放视频",
                                          "A video file needs the video running: start it first"};

// The tuning profiles' button, and a profile with no camera to take it.
// What the Init button's table wrote (%1: "Done (312 writes)", "0 writes: line 1 is ...").
inline constexpr Phrase kInitDone{"初始化前端: %1", "Init Cam: %1"};
inline constexpr Phrase kChooseInitTable{"选择初始化寄存器表文件...",
                                         "Choose the Init table file..."};
inline constexpr Phrase kInitTableFilter{"寄存器表 (*.txt)", "Register table (*.txt)"};
inline constexpr Phrase kInitTableNeedsCamera{
    "请先打开设备并播放视频: 初始化寄存器表按摄像机型号选择",
    "Open the adapter and play the video first: the Init table is chosen for the camera's type"};
// %1 the camera type, %2 the file.
inline constexpr Phrase kInitTableTip{"%1 的初始化读取 %2", "Init of the %1 reads %2"};

// Our sentence before the reason the core or the system gives.
inline constexpr Phrase kVideoNotStarted{"视频未能启动: %1", "The video could not start: %1"};
inline constexpr Phrase kSettingNotSent{"设置未发送: %1", "The setting was not sent: %1"};
inline constexpr Phrase kProfileNotApplied{"调校配置未能应用", "The profile was not applied"};

inline constexpr Phrase kProfilesButton{"调校配置...", "Profiles..."};
inline constexpr Phrase kNoCameraForProfile{"未发送: 尚未识别摄像机 (请先打开设备并播放视频)",
                                            "Nothing sent: no camera identified yet (open the "
                                            "adapter and start the video first)"};

// The save dialogs: a typed name that must not be written, and one that would replace a file.
// %1 is the path, %2 what is there.
inline constexpr Phrase kNotWritable{"%1 %2, 不能写入; 请另选文件名",
                                     "%1 %2 and cannot be written; choose another name"};
inline constexpr Phrase kReplaceFile{"%1 已存在。要替换它吗?", "%1 already exists. Replace it?"};
inline constexpr Phrase kReplaceYes{"替换", "Replace"};
inline constexpr Phrase kReplaceNo{"取消", "Cancel"};

// A settings file that cannot be used. %1 is the path, %2 why.
inline constexpr Phrase kSettingsUnusable{
    "设置文件 %1 无法使用 (%2), 使用默认设置",
    "The settings file %1 cannot be used (%2); the defaults are used"};

// The snapshot that could not be written, under "Snapshot Failed". %1 the path, %2 why.
inline constexpr Phrase kSnapshotNotWritten{"文件 %1 无法写入: %2。",
                                            "The file %1 could not be written: %2."};

// What sits at a path where a file was wanted, as the file helpers say it, in each language.
struct PathKind {
  std::string_view reason;
  Phrase text;
};
inline constexpr std::array<PathKind, 7> kPathKinds{{
    {"is a directory", {"是目录", "is a directory"}},
    {"is a FIFO", {"是管道 (FIFO)", "is a FIFO"}},
    {"is a device", {"是设备", "is a device"}},
    {"is a socket", {"是套接字", "is a socket"}},
    {"is a symbolic link", {"是符号链接", "is a symbolic link"}},
    {"is not a regular file", {"不是普通文件", "is not a regular file"}},
    {"no file name", {"没有文件名", "has no file name"}},
}};

// `reason` in the language; a reason of the system's own (strerror) as it is.
constexpr std::string_view PathKindText(std::string_view reason, bool english) {
  for (const PathKind& kind : kPathKinds) {
    if (kind.reason == reason) return Tr(kind.text, english);
  }
  return reason;
}

}  // namespace tessaro::window_texts
