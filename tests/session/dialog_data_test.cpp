// The frame rate box's number format and the build time stamp.
#include "session/dialog_data.h"

#include <gtest/gtest.h>

namespace tessaro {
namespace {

// Accepting a sign, letters, an empty box or an overflow would send a garbage frame rate.
TEST(ParseUnsignedDecimal, AcceptsOnlyUnsignedNumbers) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> value;
  } cases[] = {
      {"30", 30u},
      {" 25 ", 25u},
      {"0", 0u},
      {"4294967295", 4294967295u},
      {"", {}},
      {"  ", {}},
      {"abc", {}},
      {"12a", {}},
      {"-5", {}},
      {"+5", {}},
      {"4294967296", {}},
      {"1 2", {}},
      {"99999999999999999999", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseUnsignedDecimal(c.text), c.value) << c.text;
}

// A wrong weekday or field order in the stamp of control 1107.
TEST(FormatBuildTimeStamp, CompilerDateToStamp) {
  EXPECT_EQ(FormatBuildTimeStamp("Sep 12 2014", "21:32:55"), "Fri Sep 12 21:32:55 2014");
  EXPECT_EQ(FormatBuildTimeStamp("Dec 15 2026", "05:00:01"), "Tue Dec 15 05:00:01 2026");
  EXPECT_EQ(FormatBuildTimeStamp("Feb 29 2000", "00:00:00"), "Tue Feb 29 00:00:00 2000");
  EXPECT_EQ(FormatBuildTimeStamp("Jan  1 1970", "12:00:00"), "Thu Jan 1 12:00:00 1970");
  EXPECT_EQ(FormatBuildTimeStamp("Foo 12 2014", "21:32:55"), "");
  EXPECT_EQ(FormatBuildTimeStamp("Sep 12", "21:32:55"), "");
}

}  // namespace
}  // namespace tessaro
