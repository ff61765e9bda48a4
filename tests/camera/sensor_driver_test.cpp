// The base driver: one register write on the wire, table line parsing and whole table files.
#include "camera/sensor_driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "camera/register_trace.h"
#include "support/recording_link.h"

namespace tessaro::testing {
namespace {

// Text with embedded NUL bytes, whole.
template <std::size_t N>
std::string Bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

// A table file's text in an anonymous temporary file, positioned at its start.
class TempTable {
 public:
  explicit TempTable(const std::string& text) : file_(std::tmpfile()) {
    std::fwrite(text.data(), 1, text.size(), file_);
    std::rewind(file_);
  }
  ~TempTable() { std::fclose(file_); }
  TempTable(const TempTable&) = delete;
  TempTable& operator=(const TempTable&) = delete;
  std::FILE* get() const { return file_; }

 private:
  std::FILE* file_;
};

// Catches a wrong byte order, a missing strobe copy or a missing 1 ms pause before the frames.
TEST(WriteRegister, SendsPauseThenTwoFramesDifferingOnlyInStrobe) {
  RecordingLink link;
  SensorDriver driver(&link, {&link, nullptr});
  driver.WriteRegister(0x3109, 0x84);

  std::vector<std::uint8_t> expected(kCommandFrameSize, 0);
  for (int i = 0; i < 6; ++i) expected[i] = 0xAB;
  for (int i = 6; i < 12; ++i) expected[i] = 0xFF;
  expected[14] = 0xFF;
  expected[15] = 0x60;
  expected[16] = 0x31;
  expected[17] = 0x09;
  expected[18] = 0x84;
  std::vector<std::uint8_t> second = expected;
  second[14] = 0x00;

  const auto events = link.Events();
  ASSERT_EQ(events.size(), 3u);
  ASSERT_TRUE(std::holds_alternative<Pause>(events[0]));
  EXPECT_EQ(std::get<Pause>(events[0]).milliseconds, 1);
  EXPECT_EQ(std::get<SentFrame>(events[1]).bytes, expected);
  EXPECT_EQ(std::get<SentFrame>(events[2]).bytes, second);
}

// Catches sending bits above the 16-bit register or 8-bit value into neighbouring bytes.
TEST(WriteRegister, SendsOnlyLowBitsOfAddressAndValue) {
  RecordingLink link;
  SensorDriver driver(&link, {&link, nullptr});
  driver.WriteRegister(0x13060, 0x1FF);
  EXPECT_EQ(Trace(link), (std::vector<Step>{W(0x60, 0x3060, 0xFF)}));
}

// Catches a send, or a pause, on a driver that has no capture handle.
TEST(WriteRegister, NullHandleSendsNothingAndDoesNotPause) {
  RecordingLink pacer;
  SensorDriver driver(nullptr, {&pacer, nullptr});
  driver.WriteRegister(0x3060, 0x01);
  EXPECT_TRUE(pacer.Events().empty());
}

// Catches a failed send stopping or breaking the write sequence (results are ignored).
TEST(WriteRegister, FailingSendsAreIgnored) {
  RecordingLink link;
  link.FailSends(true);
  SensorDriver driver(&link, {&link, nullptr});
  driver.WriteRegister(0x3060, 0x01);
  driver.WriteRegister(0x3061, 0x02);
  EXPECT_EQ(Trace(link), (std::vector<Step>{W(0x60, 0x3060, 0x01), W(0x60, 0x3061, 0x02)}));
}

struct ParseCase {
  const char* name;
  std::string line;
  int count;
  int address;  // checked when count >= 1
  int value;    // checked when count == 2
};
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseTableLineCases : public ::testing::TestWithParam<ParseCase> {};

// Catches every departure from the "{0x%x,0x%x}," reading: literal matching, white space and
// prefix rules of the numbers, and what counts as a complete entry.
TEST_P(ParseTableLineCases, CountsNumbersLikeThePattern) {
  const ParseCase& c = GetParam();
  int address = -7;
  int value = -7;
  EXPECT_EQ(ParseTableLine(c.line, address, value), c.count);
  if (c.count >= 1) {
    EXPECT_EQ(address, c.address);
  }
  if (c.count == 2) {
    EXPECT_EQ(value, c.value);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ParseTableLineCases,
    ::testing::Values(ParseCase{"Plain", "{0x3060,0x01},", 2, 0x3060, 0x01},
                      ParseCase{"SpacesEverywhere", "{ 0x32F2 , 0x80 },", 2, 0x32F2, 0x80},
                      ParseCase{"NoTrailingComma", "{0x32f2,0x80}", 2, 0x32F2, 0x80},
                      ParseCase{"CommentAfterEntry", "{0x32f2,0x80}, // contrast", 2, 0x32F2, 0x80},
                      ParseCase{"NothingAfterValue", "{0x32f2,0x80", 2, 0x32F2, 0x80},
                      ParseCase{"MixedCaseDigits", "{0xaBcD,0xEf}", 2, 0xABCD, 0xEF},
                      ParseCase{"CarriageReturnAtEnd", "{0x3060,0x01},\r", 2, 0x3060, 0x01},
                      ParseCase{"TabBeforeNumberIsSkipped", "{0x\t3060,0x\t01}", 2, 0x3060, 0x01},
                      ParseCase{"SecondPrefixInsideNumber", "{0x0x3060,0x0X01}", 2, 0x3060, 0x01},
                      ParseCase{"SignedNumbers", "{0x-1,0x+7f}", 2, -1, 0x7F},
                      ParseCase{"WiderThan32BitsKeepsLowBits", "{0x123456789,0x01}", 2, 0x23456789,
                                0x01},
                      ParseCase{"UpperCaseXInPattern", "{0X3060,0x01},", 0, 0, 0},
                      ParseCase{"Empty", "", 0, 0, 0},
                      ParseCase{"Comment", "// sensor start-up table", 0, 0, 0},
                      ParseCase{"TabBeforeBrace", "\t{0x3060,0x01},", 0, 0, 0},
                      ParseCase{"NoDigitsAfterPrefix", "{0x,0x01},", 0, 0, 0},
                      ParseCase{"BinaryJunk",
                                Bytes("\x7f"
                                      "ELF\x02\x01\x00{0x1,0x2}"),
                                0, 0, 0},
                      ParseCase{"ValueWithoutPrefix", "{0x3060,1},", 1, 0x3060, 0},
                      ParseCase{"ValueWithLeadingZeroOnly", "{0x3060,01},", 1, 0x3060, 0},
                      ParseCase{"ValueMissing", "{0x3060,},", 1, 0x3060, 0},
                      ParseCase{"ValueNotHex", "{0x3060,0xzz},", 1, 0x3060, 0},
                      ParseCase{"CarriageReturnBeforeComma", "{0x3060\r,0x01}", 1, 0x3060, 0},
                      ParseCase{"SemicolonSeparator", "{0x3060;0x01}", 1, 0x3060, 0}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

struct TableCase {
  const char* name;
  std::string text;
  int result;
  std::vector<Step> writes;
  long longLine = 0;  // the line refused as longer than any table line, or 0
};
void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

class LoadRegisterTableCases : public ::testing::TestWithParam<TableCase> {};

std::string Padded(const std::string& entry, std::size_t length, char fill) {
  return entry + std::string(length - entry.size(), fill);
}

// Catches tables that write past their end, skip lines, write undefined values, read the tail of
// an overlong line as a new line, or succeed on a file that does not start with an entry.
TEST_P(LoadRegisterTableCases, WritesTheLeadingBlockOfEntries) {
  const TableCase& c = GetParam();
  RecordingLink link;
  SensorDriver driver(&link, {&link, nullptr});
  TempTable table(c.text);
  EXPECT_EQ(driver.LoadRegisterTable(table.get()), c.result);
  EXPECT_EQ(Trace(link), c.writes);
  EXPECT_EQ(driver.LastTableWrites(), static_cast<int>(c.writes.size()));
  EXPECT_EQ(driver.LastTableLongLine(), c.longLine);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoadRegisterTableCases,
    ::testing::Values(
        TableCase{"EmptyFile", "", 0, {}}, TableCase{"EmptyFirstLine", "\n{0x3060,0x01},\n", 0, {}},
        TableCase{"UpperCaseXFirst", "{0X3060,0x01},\n{0x3061,0x02},\n", 0, {}},
        TableCase{"CommentFirst", "// table\n{0x3060,0x01},\n", 0, {}},
        TableCase{"AddressOnlyFirst", "{0x3060,},\n{0x3061,0x02},\n", 0, {}},
        TableCase{"BinaryFile",
                  Bytes("\x7f"
                        "ELF\x02\x01\x00\x00\n\xff\xfe\n"),
                  0,
                  {}},
        TableCase{"ThreeEntriesNoFinalNewline",
                  "{0x3060,0x01},\n{0x3061,0x02},\n{0x3062,0x03}",
                  1,
                  {W(0x60, 0x3060, 0x01), W(0x60, 0x3061, 0x02), W(0x60, 0x3062, 0x03)}},
        TableCase{"EmptyLaterLineEndsTable",
                  "{0x3060,0x01},\n\n{0x3061,0x02},\n",
                  1,
                  {W(0x60, 0x3060, 0x01)}},
        TableCase{"CommentLineEndsTable",
                  "{0x3060,0x01},\n// more\n{0x3061,0x02},\n",
                  1,
                  {W(0x60, 0x3060, 0x01)}},
        TableCase{"JunkLineEndsTable",
                  Bytes("{0x3060,0x01},\n\xff\xfe\x00junk\n{0x3061,0x02},\n"),
                  1,
                  {W(0x60, 0x3060, 0x01)}},
        TableCase{"AddressWithoutValueEndsTable",
                  "{0x3060,0x01},\n{0x3061,},\n{0x3062,0x03},\n",
                  1,
                  {W(0x60, 0x3060, 0x01)}},
        TableCase{"ValueWithoutPrefixEndsTable",
                  "{0x3060,0x01},\n{0x3061,2},\n{0x3062,0x03},\n",
                  1,
                  {W(0x60, 0x3060, 0x01)}},
        TableCase{"CrLfLineEnds",
                  "{0x3060,0x01},\r\n{0x3061,0x02},\r\n\r\n{0x3062,0x03},\r\n",
                  1,
                  {W(0x60, 0x3060, 0x01), W(0x60, 0x3061, 0x02)}},
        TableCase{"SpacesAndComments",
                  "{ 0x32F2 , 0x80 },\n{0x32f2,0x81}\n{0x32f2,0x82}, // why\n",
                  1,
                  {W(0x60, 0x32F2, 0x80), W(0x60, 0x32F2, 0x81), W(0x60, 0x32F2, 0x82)}},
        // The tail after character 128 holds an entry of its own; it must not be written.
        TableCase{"TailOfLongLineSkipped",
                  Padded("{0x3060,0x01},", 128, '/') + "{0x3070,0x07},\n{0x3061,0x02},\n",
                  1,
                  {W(0x60, 0x3060, 0x01), W(0x60, 0x3061, 0x02)}},
        TableCase{"VeryLongLineThenEntry",
                  Padded("{0x3060,0x01},", 5000, 'x') + "\n{0x3061,0x02},\n",
                  1,
                  {W(0x60, 0x3060, 0x01), W(0x60, 0x3061, 0x02)}},
        // Spaces count toward the 128 characters: they are removed only after the cut.
        TableCase{"EntryPastCharacter128", std::string(128, ' ') + "{0x3060,0x01},\n", 0, {}},
        // Cut inside the value: only the digits within the first 128 characters count.
        TableCase{"CutInsideValue",
                  Padded("{0x3060,", 124, ' ') + "0x0123},\n",
                  1,
                  {W(0x60, 0x3060, 0x01)}},
        TableCase{"CutBeforeValue", Padded("{0x3060,", 128, ' ') + "0x01},\n", 0, {}},
        // A line past the limit ends the reading there (a file without newlines at once).
        TableCase{"LongestLineIsTaken",
                  Padded("{0x3060,0x01},", kTableLineLimit, 'x') + "\n{0x3061,0x02},\n",
                  1,
                  {W(0x60, 0x3060, 0x01), W(0x60, 0x3061, 0x02)}},
        TableCase{"FirstLineTooLong",
                  Padded("{0x3060,0x01},", kTableLineLimit + 1, 'x') + "\n{0x3061,0x02},\n",
                  0,
                  {},
                  1},
        TableCase{"ThirdLineTooLong",
                  "{0x3060,0x01},\n{0x3061,0x02},\n" +
                      Padded("{0x3062,0x03},", kTableLineLimit + 1, ' ') + "\n{0x3063,0x04},\n",
                  1,
                  {W(0x60, 0x3060, 0x01), W(0x60, 0x3061, 0x02)},
                  3}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// Catches a missing-file crash: a null file reference is a failure with nothing sent.
TEST(LoadRegisterTable, NullFileFails) {
  RecordingLink link;
  SensorDriver driver(&link, {&link, nullptr});
  EXPECT_EQ(driver.LoadRegisterTable(nullptr), 0);
  EXPECT_TRUE(link.Events().empty());
}

// Catches a null-handle driver reporting failure for a good table, or sending/pausing anyway.
TEST(LoadRegisterTable, NullHandleStillSucceedsAndSendsNothing) {
  RecordingLink pacer;
  SensorDriver driver(nullptr, {&pacer, nullptr});
  TempTable table("{0x3060,0x01},\n{0x3061,0x02},\n");
  EXPECT_EQ(driver.LoadRegisterTable(table.get()), 1);
  EXPECT_TRUE(pacer.Events().empty());
}

// Catches the base driver claiming an initialisation or a setting of its own.
TEST(SensorDriver, InitFailsAndSettingsSendNothing) {
  RecordingLink link;
  SensorDriver driver(&link, {&link, nullptr});
  EXPECT_EQ(driver.Init(), 0);
  for (int v : {0, 1, 30, 128, 255}) testing::CallEverySetting(driver, v);
  EXPECT_TRUE(link.Events().empty());
  EXPECT_EQ(driver.DeviceAddress(), 0x60);
}

}  // namespace
}  // namespace tessaro::testing
