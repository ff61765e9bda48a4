// The words for a table load's outcome, in both interface languages.
#include "maint/table_outcome.h"

#include "base/phrase.h"
#include "camera/sensor_driver.h"

namespace tessaro {
namespace {

// %1 is always the number of writes that went out.
constexpr Phrase kWhole{"完成 (写入 %1 次)", "Done (%1)"};
// Used instead of kWhole when the load ended at a line of the file, so that the operator can see
// where reading stopped.
constexpr Phrase kWholeEndLine{
    "完成 (写入 %1 次; 第 %2 行不是寄存器条目, 表到此结束)",
    "Done (%1; line %2 is not a register entry, so the table ends there)"};
constexpr Phrase kStopped{"已停止 (写入 %1 次)", "Stopped (%1)"};
constexpr Phrase kNoEntry{"写入 0 次: 第 1 行不是寄存器条目",
                          "0 writes: line 1 is not a register entry"};
constexpr Phrase kEmpty{"写入 0 次: 文件是空的", "0 writes: the file is empty"};
// %2 the line, %3 the limit.
constexpr Phrase kLongLine{"写入 %1 次后停止: 第 %2 行超过 %3 个字符, 这不是寄存器表",
                           "%1, then stopped: line %2 is longer than %3 characters, so this is "
                           "no register table"};
// %2 the link's or the system's reason.
constexpr Phrase kRefused{"写入 %1 次后停止, 发送被拒绝: %2", "%1, then a send was refused: %2"};
// %2 the file, %3 the system's reason.
constexpr Phrase kReadError{"写入 %1 次后读取 %2 失败: %3", "%1, then reading %2 failed: %3"};
// Numbering starts at %2 because the number of writes is passed as the first argument here too,
// though this text does not show it.
constexpr Phrase kUnreadable{"无法读取寄存器表文件 %2: %3",
                             "The register table file %2 could not be read: %3"};
constexpr Phrase kNoLink{"写入 0 次: %2", "0 writes: %2"};
constexpr Phrase kNoTable{"写入 0 次: 此摄像机的驱动没有初始化寄存器表",
                          "0 writes: this camera's driver has no register table to initialise it"};

// Gives the count in the form each language needs for %1: in English 1 becomes "1 write", while 0
// and 312 become "0 writes" and "312 writes".
std::string WritesText(int writes, bool english) {
  if (!english) return std::to_string(writes);  // the Chinese phrases carry the measure word
  return std::to_string(writes) + (writes == 1 ? " write" : " writes");
}

}  // namespace

// Picks the phrase by how the load ended and fills its placeholders by position, the writes first;
// the phrases for kNoEntry and kNoTable have none and are returned as they stand.
std::string TableOutcomeText(const TableOutcome& o, bool english) {
  using End = TableOutcome::End;
  const std::string writes = WritesText(o.writes, english);
  switch (o.end) {
    case End::kWhole:
      if (o.line > 0) return Substitute(Tr(kWholeEndLine, english), writes, std::to_string(o.line));
      return Substitute(Tr(kWhole, english), writes);
    case End::kStopped:
      return Substitute(Tr(kStopped, english), writes);
    case End::kNoEntry:
      return std::string(Tr(o.line > 0 ? kNoEntry : kEmpty, english));
    case End::kLongLine:
      return Substitute(Tr(kLongLine, english), writes, std::to_string(o.line),
                        std::to_string(kTableLineLimit));
    case End::kRefused:
      return Substitute(Tr(kRefused, english), writes, o.reason);
    case End::kReadError:
      return Substitute(Tr(kReadError, english), writes, o.path, o.reason);
    case End::kUnreadable:
      return Substitute(Tr(kUnreadable, english), writes, o.path, o.reason);
    case End::kNoLink:
      return Substitute(Tr(kNoLink, english), writes, o.reason);
    case End::kNoTable:
      return std::string(Tr(kNoTable, english));
  }
  // Each enumerator returns above, so only a value outside End gets here.
  return {};
}

}  // namespace tessaro
