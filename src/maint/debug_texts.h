// The Debug dialog's own texts beyond its fixed button captions, in both interface languages.
#pragma once

#include "base/phrase.h"

namespace tessaro::debug_texts {

// The dialog's own captions: each stays as the dialog always had it in its language ("Addr",
// "Set", "升级摄像机程序") and has its counterpart in the other.
inline constexpr Phrase kDialogTitle{"调试", "Debug"};
inline constexpr Phrase kNt99141Init{"NT99141 初始化", "NT99141 Init"};
inline constexpr Phrase kOv10633Init{"OV10633 初始化", "OV10633 Init"};
inline constexpr Phrase kTestTableButton{"测试(text.txt)", "test(text.txt)"};
inline constexpr Phrase kAddressLabel{"地址", "Addr"};
inline constexpr Phrase kValueLabel{"值", "Value"};
inline constexpr Phrase kSetButton{"设置", "Set"};
inline constexpr Phrase kUpgradeButton{"升级摄像机程序", "Upgrade camera program"};

inline constexpr Phrase kSensorGroup{"传感器初始化", "Sensor initialisation"};
inline constexpr Phrase kTableGroup{"寄存器表", "Register table"};
inline constexpr Phrase kRegisterGroup{"写寄存器", "Write one register"};
inline constexpr Phrase kUpgradeGroup{"升级摄像机程序", "Camera program upgrade"};
inline constexpr Phrase kJournalGroup{"寄存器日志", "Register journal"};

// What "Set" did.
inline constexpr Phrase kSent{"已发送: 总线 %1, 寄存器 %2, 值 %3",
                              "Sent: bus %1, register %2, value %3"};
inline constexpr Phrase kNoAdapter{"未发送: 未打开设备", "Nothing sent: no adapter is open"};
inline constexpr Phrase kBadAddress{"未发送: 地址不是数字",
                                    "Nothing sent: the address is not a number"};
inline constexpr Phrase kBadValue{"未发送: 值不是数字", "Nothing sent: the value is not a number"};
inline constexpr Phrase kRefused{"未发送: %1", "Nothing sent: %1"};  // the link's reason

// A register table load.
inline constexpr Phrase kTableNotWhole{"寄存器表未完整写入", "The table was not written whole"};
inline constexpr Phrase kTableRunning{"正在写入 %1 ...", "Writing %1 ..."};
inline constexpr Phrase kTableStop{"停止", "Stop"};
inline constexpr Phrase kTableFilter{"寄存器表 (*.txt)", "Register table (*.txt)"};
inline constexpr Phrase kChooseTable{"选择...", "Choose..."};
inline constexpr Phrase kTableFileTip{"%1 初始化读取的寄存器表文件",
                                      "The register table file %1 Init reads"};

// The upgrade's progress text (the Chinese texts are the window's own).
inline constexpr Phrase kUpgradeProgress{"升级进度%1", "Upgrade %1%"};
inline constexpr Phrase kUpgradeFailedText{"升级失败", "Upgrade failed"};
inline constexpr Phrase kUpgradeComplete{"升级完成", "Upgrade complete"};
inline constexpr Phrase kUpgradeStopped{"升级已停止 (%1%)", "Upgrade stopped at %1%"};
// %1 the block, %2 the number of blocks, %3 the time-out in seconds.
inline constexpr Phrase kUpgradeNoAckBlock{
    "升级失败: 第 %1 块 (共 %2 块) %3 秒无应答",
    "Upgrade failed: no acknowledgement for block %1 of %2 for %3 s"};
// %1 the start frame (1 to 3), %2 the time-out in seconds.
inline constexpr Phrase kUpgradeNoAckStart{
    "升级失败: 第 %1 个起始帧 (共 3 个) %2 秒无应答",
    "Upgrade failed: no acknowledgement for start frame %1 of 3 for %2 s"};
inline constexpr Phrase kUpgradeReceiveEnded{
    "升级失败: 接收已停止, 收不到应答",
    "Upgrade failed: the receive path ended, so no acknowledgement can arrive"};

// The register journal view.
inline constexpr Phrase kAllBuses{"全部总线", "All buses"};
inline constexpr Phrase kBusLabel{"总线", "Bus"};
inline constexpr Phrase kRegisterLabel{"寄存器", "Register"};
inline constexpr Phrase kRegisterFilterHint{"全部", "all"};
inline constexpr Phrase kClear{"清除", "Clear"};
inline constexpr Phrase kExportCsv{"导出日志 (CSV)...", "Export journal (CSV)..."};
inline constexpr Phrase kExportTable{"导出寄存器表...", "Export register table..."};
inline constexpr Phrase kTimeColumn{"时间", "Time"};
inline constexpr Phrase kValueColumn{"值", "Value"};
inline constexpr Phrase kOriginColumn{"来源", "Origin"};
inline constexpr Phrase kChooseBus{"请先选择一条总线", "Choose one bus first"};
inline constexpr Phrase kNothingOnBus{"此总线上没有写入寄存器",
                                      "No register was written on this bus"};
inline constexpr Phrase kExportFailed{"导出失败", "Export failed"};
inline constexpr Phrase kExported{"已导出 %1", "Exported %1"};

}  // namespace tessaro::debug_texts
