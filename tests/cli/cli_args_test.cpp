// The command line of tessaro-cli: numbers, subcommands, options and the help text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_args.h"

namespace tessaro {
namespace {

struct NumberCase {
  const char* text;
  std::int64_t min, max;
  bool ok;
  std::int64_t value;       // when ok
  const char* errorPart;    // when not ok
};

class ParseNumberTest : public ::testing::TestWithParam<NumberCase> {};

// Catches lenient parsing (trailing junk, octal, signs, empty hex) and missing range checks.
TEST_P(ParseNumberTest, AcceptsOnlyWholeDecimalOrHexWithinRange) {
  const NumberCase& c = GetParam();
  std::int64_t value = -12345;
  std::string error;
  const int result = ParseNumber(c.text, c.min, c.max, "ADDR", value, error);
  if (c.ok) {
    EXPECT_EQ(result, 0) << error;
    EXPECT_EQ(value, c.value);
  } else {
    EXPECT_EQ(result, -1);
    EXPECT_EQ(value, -12345) << "a rejected number must leave the output alone";
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    EXPECT_NE(error.find("ADDR"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseNumberTest,
    ::testing::Values(NumberCase{"0x3109", 0, 0xFFFF, true, 0x3109, ""},
                      NumberCase{"0X1f", 0, 0xFF, true, 31, ""},
                      NumberCase{"12", 0, 0xFF, true, 12, ""},
                      NumberCase{"010", 0, 0xFF, true, 10, ""},  // decimal, not octal
                      NumberCase{"0", 0, 0xFF, true, 0, ""},
                      NumberCase{"0xFFFF", 0, 0xFFFF, true, 0xFFFF, ""},
                      NumberCase{"-3", -10, 10, true, -3, ""},
                      NumberCase{"0x10000", 0, 0xFFFF, false, 0, "out of range"},
                      NumberCase{"256", 0, 0xFF, false, 0, "out of range"},
                      NumberCase{"99999999999999999999999", 0, 0xFF, false, 0, "out of range"},
                      NumberCase{"-1", 0, 0xFF, false, 0, "bad number"},
                      NumberCase{"", 0, 0xFF, false, 0, "bad number"},
                      NumberCase{"0x", 0, 0xFF, false, 0, "bad number"},
                      NumberCase{"12a", 0, 0xFF, false, 0, "bad number"},
                      NumberCase{"0x1g4", 0, 0xFFFF, false, 0, "bad number"},
                      NumberCase{" 12", 0, 0xFF, false, 0, "bad number"},
                      NumberCase{"12 ", 0, 0xFF, false, 0, "bad number"},
                      NumberCase{"+5", 0, 0xFF, false, 0, "bad number"},
                      NumberCase{"1e3", 0, 0xFFFF, false, 0, "bad number"},
                      NumberCase{"3109h", 0, 0xFFFF, false, 0, "bad number"}));

int Parse(std::vector<std::string> args, CliArgs& out, std::string& error) {
  return ParseCliArgs(args, out, error);
}

// Catches options landing in the wrong field or defaults drifting from the main window's.
TEST(ParseCliArgsTest, FillsEveryField) {
  CliArgs a;
  std::string error;
  ASSERT_EQ(Parse({"write-reg", "-i", "eth1", "--bus", "0x54", "0x3109", "0x84"}, a, error), 0) << error;
  EXPECT_EQ(a.command, CliCommand::kWriteReg);
  EXPECT_EQ(a.adapter, "eth1");
  EXPECT_EQ(a.bus, 0x54);
  EXPECT_EQ(a.registerAddress, 0x3109);
  EXPECT_EQ(a.registerValue, 0x84);

  ASSERT_EQ(Parse({"write-reg", "0x3109", "-i", "sim", "132"}, a, error), 0) << error;
  EXPECT_EQ(a.bus, 0x60) << "default bus";
  EXPECT_EQ(a.registerValue, 132);

  ASSERT_EQ(Parse({"load-table", "-i", "sim", "--model=nt99141", "t.txt"}, a, error), 0) << error;
  EXPECT_EQ(a.model, TableModel::kNt99141);
  EXPECT_EQ(a.path, "t.txt");

  ASSERT_EQ(Parse({"set", "-i", "sim", "--type", "5", "exposure", "100"}, a, error), 0) << error;
  EXPECT_EQ(a.typeCode, 5);
  EXPECT_EQ(a.setting, SettingName::kExposure);
  EXPECT_EQ(a.settingValue, 100);

  ASSERT_EQ(Parse({"ptz", "-i", "sim", "zoom-in"}, a, error), 0) << error;
  EXPECT_EQ(a.move, "zoom-in");
  EXPECT_EQ(a.ptzAddress, 0);
  EXPECT_EQ(a.ptzSpeed, 10);

  ASSERT_EQ(Parse({"ptz", "-i", "sim", "--address", "1", "--speed", "0x3F", "--hold", "0", "up-left"}, a, error), 0);
  EXPECT_EQ(a.ptzAddress, 1);
  EXPECT_EQ(a.ptzSpeed, 0x3F);
  EXPECT_EQ(a.holdMs, 0);

  ASSERT_EQ(Parse({"watch", "-i", "file:/tmp/x.pcap", "--json", "--seconds", "3"}, a, error), 0);
  EXPECT_EQ(a.adapter, "file:/tmp/x.pcap");
  EXPECT_TRUE(a.json);
  EXPECT_EQ(a.seconds, 3);

  ASSERT_EQ(Parse({"watch", "-i", "sim"}, a, error), 0);
  EXPECT_EQ(a.seconds, 0) << "until interrupted";
  EXPECT_FALSE(a.json);

  ASSERT_EQ(Parse({"snapshot", "-i", "sim", "--timeout", "9", "out.bmp"}, a, error), 0);
  EXPECT_EQ(a.timeoutSeconds, 9);
  ASSERT_EQ(Parse({"record", "-i", "sim", "--seconds", "2", "--", "-odd.pcap"}, a, error), 0);
  EXPECT_EQ(a.path, "-odd.pcap");
  ASSERT_EQ(Parse({"adapters"}, a, error), 0);
  EXPECT_EQ(a.command, CliCommand::kAdapters);
  ASSERT_EQ(Parse({"upgrade", "-i", "sim", "--help"}, a, error), 0);
  EXPECT_EQ(a.command, CliCommand::kHelp);
}

struct BadLine {
  std::vector<std::string> args;
  const char* errorPart;
};

class BadCommandLineTest : public ::testing::TestWithParam<BadLine> {};

// Catches a wrong command line being run (or reported vaguely) instead of refused in one line.
TEST_P(BadCommandLineTest, IsRefusedWithAReason) {
  CliArgs a;
  std::string error;
  EXPECT_EQ(Parse(GetParam().args, a, error), -1);
  EXPECT_NE(error.find(GetParam().errorPart), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadCommandLineTest,
    ::testing::Values(
        BadLine{{}, "no subcommand"},
        BadLine{{"frobnicate"}, "unknown subcommand 'frobnicate'"},
        BadLine{{"write-reg", "0x3109", "0x84"}, "needs -i IF"},
        BadLine{{"write-reg", "-i", "sim", "0x3109"}, "takes 2 arguments, got 1"},
        BadLine{{"write-reg", "-i", "sim", "0x3109", "0x84", "7"}, "takes 2 arguments, got 3"},
        BadLine{{"write-reg", "-i", "sim", "0x13109", "0x84"}, "ADDR '0x13109' is out of range"},
        BadLine{{"write-reg", "-i", "sim", "0x3109", "0x184"}, "VALUE '0x184' is out of range"},
        BadLine{{"write-reg", "-i", "sim", "--bus", "0x", "1", "2"}, "bad number for --bus"},
        BadLine{{"write-reg", "-i", "sim", "-5", "2"}, "bad number for ADDR"},
        BadLine{{"write-reg", "-i"}, "needs a value"},
        BadLine{{"write-reg", "-i", "sim", "-i", "eth0", "1", "2"}, "given twice"},
        BadLine{{"write-reg", "-i", "sim", "--speed", "3", "1", "2"}, "--speed does not apply to write-reg"},
        BadLine{{"watch", "-i", "sim", "--verbose"}, "unknown option '--verbose'"},
        BadLine{{"watch", "-i", "sim", "--json=1"}, "takes no value"},
        BadLine{{"watch", "-i", "sim", "--seconds", "0"}, "--seconds '0' is out of range"},
        BadLine{{"load-table", "-i", "sim", "--model", "imx", "t.txt"}, "--model must be"},
        BadLine{{"set", "-i", "sim", "brightness", "3"}, "set needs --type"},
        BadLine{{"set", "-i", "sim", "--type", "5", "gamma", "3"}, "unknown setting 'gamma'"},
        BadLine{{"set", "-i", "sim", "--type", "5", "brightness", "256"}, "brightness '256' is out of range"},
        BadLine{{"set", "-i", "sim", "--type", "5", "exposure", "101"}, "exposure '101' is out of range"},
        BadLine{{"set", "-i", "sim", "--type", "5", "power", "2"}, "power '2' is out of range"},
        BadLine{{"ptz", "-i", "sim", "sideways"}, "unknown move 'sideways'"},
        BadLine{{"ptz", "-i", "sim", "--speed", "300", "up"}, "--speed '300' is out of range"},
        BadLine{{"ptz", "-i", "sim", "--address", "256", "up"}, "--address '256' is out of range"},
        BadLine{{"record", "-i", "sim", "out.pcap"}, "record needs --seconds"},
        BadLine{{"snapshot", "-i", "sim", ""}, "file name is empty"},
        BadLine{{"adapters", "-i", "sim"}, "-i does not apply to adapters"}));

// Catches a subcommand, option or move that works but is not documented in --help.
TEST(CliUsageTest, DocumentsEverySubcommandOptionAndMove) {
  const std::string usage(CliUsage());
  for (const char* word :
       {"adapters", "write-reg", "load-table", "set", "ptz", "watch", "snapshot", "upgrade",
        "record", "-i IF", "--bus", "--model", "--type", "--address", "--speed", "--hold",
        "--seconds", "--json", "--timeout", "sim", "file:PATH", "1992", "brightness", "contrast",
        "saturation", "sharpness", "exposure", "wdr", "fps", "power", "color", "missing_half_lines",
        "kernel_drops", "interface_drops", "out_of_range", "exit status"}) {
    EXPECT_NE(usage.find(word), std::string::npos) << word;
  }
  for (const PtzMove& move : PtzMoves()) {
    bool listed = false;
    for (const char* after : {",", ".", " ("}) {
      listed = listed || usage.find(std::string(move.name) + after) != std::string::npos;
    }
    EXPECT_TRUE(listed) << move.name;
  }
}

}  // namespace
}  // namespace tessaro
