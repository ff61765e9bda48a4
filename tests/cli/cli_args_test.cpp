// The command line of tessaro-cli: numbers, subcommands, options, suggestions, the help texts
// and the version.
#include "cli/cli_args.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_runner.h"

namespace tessaro {
namespace {

// Pins down how an argument list becomes a CliArgs, or becomes -1 with a one-line reason, and what
// the help and version texts contain. Most checks are table driven: a struct describes one row, a
// parameterised fixture carries it, a single test body reads it through GetParam, and an
// instantiation supplies the rows. Command lines go through the small Parse helper, while number
// parsing, name suggestions, session options and usage texts are also called directly. Accepted
// and refused lines sit in separate tables, so a changed limit usually needs an edit in both.
struct NumberCase {
  const char* text;
  // Both bounds are inclusive: with max 0xFFFF the rows accept 0xFFFF and refuse 0x10000.
  std::int64_t min, max;
  bool ok;
  std::int64_t value;     // when ok
  // Matched as a substring, so a row fixes the kind of failure and leaves the rest of the wording
  // free. Accepted rows pass "", which the test never reads.
  const char* errorPart;  // when not ok
};

// The fixture holds nothing; it ties the row type to the test body. TEST_P and
// INSTANTIATE_TEST_SUITE_P must both use this class name, or the rows do not run.
class ParseNumberTest : public ::testing::TestWithParam<NumberCase> {};

// Catches lenient parsing (trailing junk, octal, signs, empty hex) and missing range checks.
TEST_P(ParseNumberTest, AcceptsOnlyWholeDecimalOrHexWithinRange) {
  const NumberCase& c = GetParam();
  // A marker outside every row's range, so no accepted row can produce it. If a refused "12a"
  // stored its leading 12, or a failure stored 0, the comparison with -12345 below would show it.
  std::int64_t value = -12345;
  std::string error;
  // "ADDR" is the label of the argument being parsed. It has to come back in the error text, so
  // that a user with several numbers on one line can tell which was refused.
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

// The rows separate two failures. A well-formed number beyond the bounds is "out of range", even
// one of 23 digits that no 64-bit integer holds, so overflow must not be reported as bad syntax. A
// minus sign is accepted for -10..10 but is a "bad number" where min is 0. Hex digits and prefix
// work in either case: "0X1f" is 16 + 15 = 31.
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

// Takes the vector by value so that a test can write the words as a braced list. The list starts
// at the subcommand, without the program name. The result is 0 when the line is accepted and -1
// when it is refused.
int Parse(std::vector<std::string> args, CliArgs& out, std::string& error) {
  return ParseCliArgs(args, out, error);
}

// Catches options landing in the wrong field or defaults drifting from the main window's.
TEST(ParseCliArgsTest, FillsEveryField) {
  // One CliArgs serves every call in this test, so each parse has to start again from the defaults
  // instead of adding to what the previous line left. ASSERT on each parse stops the test at a
  // refusal, since the checks after it would then describe the wrong line.
  CliArgs a;
  std::string error;
  ASSERT_EQ(Parse({"write-reg", "-i", "eth1", "--bus", "0x54", "0x3109", "0x84"}, a, error), 0)
      << error;
  EXPECT_EQ(a.command, CliCommand::kWriteReg);
  EXPECT_EQ(a.adapter, "eth1");
  EXPECT_EQ(a.bus, 0x54);
  EXPECT_EQ(a.registerAddress, 0x3109);
  EXPECT_EQ(a.registerValue, 0x84);

  // Options may stand between the positional arguments, which still fill address and value in
  // order. The previous line set the bus to 0x54, so reading 0x60 here also shows that the old
  // value was dropped.
  ASSERT_EQ(Parse({"write-reg", "0x3109", "-i", "sim", "132"}, a, error), 0) << error;
  EXPECT_EQ(a.bus, 0x60) << "default bus";
  EXPECT_EQ(a.registerValue, 132);

  // A long option takes its value after an equals sign as well as in the next word, the form used
  // for --bus above.
  ASSERT_EQ(Parse({"load-table", "-i", "sim", "--model=nt99141", "t.txt"}, a, error), 0) << error;
  EXPECT_EQ(a.model, TableModel::kNt99141);
  EXPECT_EQ(a.path, "t.txt");

  ASSERT_EQ(Parse({"set", "-i", "sim", "--type", "5", "exposure", "100"}, a, error), 0) << error;
  EXPECT_EQ(a.typeCode, 5);
  EXPECT_EQ(a.setting, ImageSetting::kExposure);
  EXPECT_EQ(a.settingValue, 100);
  // The frame rate takes what the window's box takes: its 32 bits.
  ASSERT_EQ(Parse({"set", "-i", "sim", "--type", "5", "fps", "4294967295"}, a, error), 0) << error;
  EXPECT_EQ(a.setting, ImageSetting::kFrameRate);
  // 4294967295 is 2^32 - 1, too large for a signed 32-bit integer, so settingValue needs a wider
  // type. The next value up, 4294967296, is among the refused lines further down.
  EXPECT_EQ(a.settingValue, 4294967295LL);

  ASSERT_EQ(Parse({"ptz", "-i", "sim", "zoom-in"}, a, error), 0) << error;
  EXPECT_EQ(a.move, "zoom-in");

  // export replays its capture as -i file:IN would.
  ASSERT_EQ(Parse({"export", "--codec", "h264", "in.pcap", "out.mkv"}, a, error), 0) << error;
  // The first positional argument lands in the adapter field with "file:" in front, and the second
  // becomes the path. That is why export takes no -i of its own, and why giving one is refused.
  EXPECT_EQ(a.adapter, "file:in.pcap");
  EXPECT_EQ(a.path, "out.mkv");
  EXPECT_EQ(a.codec, "h264");

  ASSERT_EQ(
      Parse({"measure", "-i", "sim", "--mtf", "--chart", "colorchecker", "--roi", "1,2,30,40"}, a,
            error),
      0)
      << error;
  EXPECT_TRUE(a.mtf);
  // A plain flag although --chart takes a name: colorchecker is the one name accepted, so there is
  // nothing more to store. Another name, such as it8, is refused during parsing.
  EXPECT_TRUE(a.chart);

  ASSERT_EQ(Parse({"characterize", "-i", "sim", "--type", "5", "--sweep", "my.sweep", "--dark",
                   "ask", "--steps", "12", "--report", "out", "--json", "--lang", "zh"},
                  a, error),
            0)
      << error;
  EXPECT_EQ(a.command, CliCommand::kCharacterize);
  EXPECT_EQ(a.sweep, "my.sweep");
  EXPECT_TRUE(a.darkAsk);
  EXPECT_EQ(a.steps, 12);
  EXPECT_EQ(a.reportDir, "out");
  // Compared with an engaged optional, so the check fails if the field is empty. A plain test for
  // "not English" could not tell an explicit --lang zh from a line without --lang.
  EXPECT_EQ(a.english, std::optional<bool>(false));
  // This line gives neither --address nor --speed, so these two checks read the defaults, 0 and
  // 10. The ptz line below then replaces both.
  EXPECT_EQ(a.ptzAddress, 0);
  EXPECT_EQ(a.ptzSpeed, 10);

  ASSERT_EQ(
      Parse({"ptz", "-i", "sim", "--address", "1", "--speed", "0x3F", "--hold", "0", "up-left"}, a,
            error),
      0);
  EXPECT_EQ(a.ptzAddress, 1);
  EXPECT_EQ(a.ptzSpeed, 0x3F);
  // Zero is a legal hold time and must be stored as given, not taken for a missing option.
  EXPECT_EQ(a.holdMs, 0);

  ASSERT_EQ(Parse({"watch", "-i", "file:/tmp/x.pcap", "--json", "--seconds", "3"}, a, error), 0);
  EXPECT_EQ(a.adapter, "file:/tmp/x.pcap");
  EXPECT_TRUE(a.json);
  EXPECT_EQ(a.seconds, 3);

  ASSERT_EQ(Parse({"watch", "-i", "sim"}, a, error), 0);
  // Zero can stand for "no limit" because a user cannot type it: watch with --seconds 0 is refused
  // as out of range. The json check below follows a line that did set --json, so it depends on the
  // reset between parses.
  EXPECT_EQ(a.seconds, 0) << "until interrupted";
  EXPECT_FALSE(a.json);

  ASSERT_EQ(Parse({"snapshot", "-i", "sim", "--timeout", "9", "out.bmp"}, a, error), 0);
  EXPECT_EQ(a.timeoutSeconds, 9);
  // As with the seconds, 0 here means the option was absent; an explicit --buffer-mib 0 is
  // refused.
  EXPECT_EQ(a.bufferMib, 0) << "the link's default buffer";
  ASSERT_EQ(Parse({"watch", "-i", "eth1", "--buffer-mib", "4"}, a, error), 0) << error;
  EXPECT_EQ(a.bufferMib, 4);
  // After a bare "--" each word is positional, which is the way to name a file that begins with a
  // dash. Without it "-odd.pcap" would be read as an option.
  ASSERT_EQ(Parse({"record", "-i", "sim", "--seconds", "2", "--", "-odd.pcap"}, a, error), 0);
  EXPECT_EQ(a.path, "-odd.pcap");
  ASSERT_EQ(Parse({"adapters"}, a, error), 0);
  EXPECT_EQ(a.command, CliCommand::kAdapters);
  ASSERT_EQ(Parse({"watch", "-isim"}, a, error), 0) << error;
  EXPECT_EQ(a.adapter, "sim") << "-iNAME as tcpdump takes it";
  // The equals sign after the short option is a separator and must not stay in the name: the
  // expected adapter is "file:x.pcap", not "=file:x.pcap".
  ASSERT_EQ(Parse({"watch", "-i=file:x.pcap"}, a, error), 0) << error;
  EXPECT_EQ(a.adapter, "file:x.pcap");
  ASSERT_EQ(Parse({"watch", "--interface=eth1"}, a, error), 0) << error;
  EXPECT_EQ(a.adapter, "eth1");

  // The four parts of --roi follow the same number syntax as other arguments, so hex and decimal
  // mix: 0x10 is 16, giving the region 16,16,256,128.
  ASSERT_EQ(Parse({"measure", "-i", "sim", "--roi", "0x10,16,256,128", "--reference", "r.png",
                   "--seconds", "5", "--json"},
                  a, error),
            0)
      << error;
  EXPECT_EQ(a.command, CliCommand::kMeasure);
  EXPECT_EQ(a.roi, (FrameRegion{16, 16, 256, 128}));
  EXPECT_EQ(a.referencePath, "r.png");
  EXPECT_EQ(a.seconds, 5);
  EXPECT_TRUE(a.json);
  ASSERT_EQ(Parse({"measure", "-isim"}, a, error), 0) << error;
  // An absent --roi leaves the optional empty instead of storing a region of zeros, which would
  // not be a legal region: width and height must be at least 1.
  EXPECT_FALSE(a.roi.has_value()) << "the whole frame";
  EXPECT_EQ(a.referencePath, "");
}

struct HostEndCase {
  std::vector<std::string> args;
  HostEndFrames frames;
  // In bytes, while the option counts MiB: 4 becomes 4 << 20 = 4194304. Zero leaves the size to
  // the link's default.
  int bufferBytes;
};

class HostEndTest : public ::testing::TestWithParam<HostEndCase> {};

// Catches a command that only sends paying for a capture ring (or one that reads getting none),
// a recording without the host's own frames, and --buffer-mib not reaching the adapter's open.
TEST_P(HostEndTest, EachCommandOpensTheAdapterForWhatItReads) {
  CliArgs a;
  std::string error;
  ASSERT_EQ(Parse(GetParam().args, a, error), 0) << error;
  // The line is first parsed and then turned into session options, so a row covers both steps: a
  // value lost in either one shows up here. The checks look at the returned options, not at an
  // opened session.
  const SessionOptions options = CliSessionOptions(DefaultCliEnvironment(), a);
  EXPECT_EQ(options.hostFrames, GetParam().frames);
  EXPECT_EQ(options.kernelBufferBytes, GetParam().bufferBytes);
}

// Three groups: commands that send and do not listen ask for no frames, upgrade and watch ask for
// incoming ones, and record asks for the conversation, both directions. A new command that waits
// for an answer from the board belongs in the second or third group, since with kNone it would
// have nothing to read.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostEndTest,
    ::testing::Values(
        HostEndCase{{"write-reg", "-i", "eth1", "1", "2"}, HostEndFrames::kNone, 0},
        HostEndCase{{"load-table", "-i", "eth1", "t.txt"}, HostEndFrames::kNone, 0},
        HostEndCase{{"ptz", "-i", "eth1", "up"}, HostEndFrames::kNone, 0},
        HostEndCase{{"set", "-i", "eth1", "--type", "5", "wdr", "1"}, HostEndFrames::kNone, 0},
        HostEndCase{
            {"profile", "apply", "-i", "eth1", "--type", "5", "p.ini"}, HostEndFrames::kNone, 0},
        HostEndCase{{"upgrade", "-i", "eth1", "fw.bin"}, HostEndFrames::kIncoming, 0},
        HostEndCase{
            {"watch", "-i", "eth1", "--buffer-mib", "4"}, HostEndFrames::kIncoming, 4 << 20},
        HostEndCase{{"record", "-i", "eth1", "--seconds", "1", "--buffer-mib", "64", "o.pcap"},
                    HostEndFrames::kConversation,
                    64 << 20}));

struct InformationCase {
  std::vector<std::string> args;
  CliCommand command;
  // Empty means the whole help text; for a version request there is no topic either.
  const char* topic;
};

class InformationTest : public ::testing::TestWithParam<InformationCase> {};

// Catches help for one subcommand falling back to the whole text (or failing), and --version
// taken for an unknown option.
TEST_P(InformationTest, AsksForHelpOrTheVersion) {
  CliArgs a;
  std::string error;
  // Help has to succeed on lines that would be refused as actions: "watch --help" lacks -i, and
  // "upgrade -i sim -h" lacks its file. The request must therefore be recognised before the checks
  // for required options and argument counts.
  ASSERT_EQ(Parse(GetParam().args, a, error), 0) << error;
  EXPECT_EQ(a.command, GetParam().command);
  EXPECT_EQ(a.helpTopic, GetParam().topic);
}

// The topic is the subcommand whether it comes before or after --help, but "help --help" gives the
// whole text, not a topic called "help". --version likewise wins over an otherwise complete watch
// line. A name that does not exist is still an error; those rows are among the refused lines.
INSTANTIATE_TEST_SUITE_P(
    Cases, InformationTest,
    ::testing::Values(InformationCase{{"--help"}, CliCommand::kHelp, ""},
                      InformationCase{{"-h"}, CliCommand::kHelp, ""},
                      InformationCase{{"help"}, CliCommand::kHelp, ""},
                      InformationCase{{"help", "watch"}, CliCommand::kHelp, "watch"},
                      InformationCase{{"help", "--help"}, CliCommand::kHelp, ""},
                      InformationCase{{"watch", "--help"}, CliCommand::kHelp, "watch"},
                      InformationCase{{"upgrade", "-i", "sim", "-h"}, CliCommand::kHelp, "upgrade"},
                      InformationCase{{"--help", "profile"}, CliCommand::kHelp, "profile"},
                      InformationCase{{"--version"}, CliCommand::kVersion, ""},
                      InformationCase{
                          {"watch", "-i", "sim", "--version"}, CliCommand::kVersion, ""}));

struct BadLine {
  std::vector<std::string> args;
  // A fragment of the expected message. Rows quote as much as is needed to show which argument or
  // rule caused the refusal.
  const char* errorPart;
};

class BadCommandLineTest : public ::testing::TestWithParam<BadLine> {};

// Catches a wrong command line being run (or reported vaguely) instead of refused in one line.
TEST_P(BadCommandLineTest, IsRefusedWithAReason) {
  CliArgs a;
  std::string error;
  // Only the result and the message are checked; what a refused line leaves in the CliArgs is not
  // promised here, so callers should not read it.
  EXPECT_EQ(Parse(GetParam().args, a, error), -1);
  EXPECT_NE(error.find(GetParam().errorPart), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
}

// Some rows fix which of several possible complaints is given. "-5" as ADDR is a bad number, not
// an unknown option. After "--", "--help" is a file name, so record complains about the missing
// -i. For "out.mp4.pcap" the last extension decides, making --codec wrong. In --roi, 0 is fine for
// X and Y but not for W and H, and a negative origin has its own message instead of "bad number".
INSTANTIATE_TEST_SUITE_P(
    Cases, BadCommandLineTest,
    ::testing::Values(
        BadLine{{}, "no subcommand"}, BadLine{{"frobnicate"}, "unknown subcommand 'frobnicate'"},
        BadLine{{"write-reg", "0x3109", "0x84"}, "needs -i IF"},
        BadLine{{"write-reg", "-i", "sim", "0x3109"}, "takes 2 arguments, got 1"},
        BadLine{{"write-reg", "-i", "sim", "0x3109", "0x84", "7"}, "takes 2 arguments, got 3"},
        BadLine{{"write-reg", "-i", "sim", "0x13109", "0x84"}, "ADDR '0x13109' is out of range"},
        BadLine{{"write-reg", "-i", "sim", "0x3109", "0x184"}, "VALUE '0x184' is out of range"},
        BadLine{{"write-reg", "-i", "sim", "--bus", "0x", "1", "2"}, "bad number for --bus"},
        BadLine{{"write-reg", "-i", "sim", "-5", "2"}, "bad number for ADDR"},
        BadLine{{"write-reg", "-i"}, "needs a value"},
        BadLine{{"write-reg", "-i", "sim", "-i", "eth0", "1", "2"}, "given twice"},
        BadLine{{"write-reg", "-i", "sim", "--speed", "3", "1", "2"},
                "--speed does not apply to write-reg"},
        BadLine{{"watch", "-i", "sim", "--verbose"}, "unknown option '--verbose'"},
        BadLine{{"watch", "-i", "sim", "--json=1"}, "takes no value"},
        BadLine{{"watch", "-i", "sim", "--seconds", "0"}, "--seconds '0' is out of range"},
        BadLine{{"load-table", "-i", "sim", "--model", "imx", "t.txt"}, "--model must be"},
        BadLine{{"set", "-i", "sim", "brightness", "3"}, "set needs --type"},
        BadLine{{"set", "-i", "sim", "--type", "5", "gamma", "3"}, "unknown setting 'gamma'"},
        BadLine{{"set", "-i", "sim", "--type", "5", "brightness", "256"},
                "brightness '256' is out of range"},
        BadLine{{"set", "-i", "sim", "--type", "5", "exposure", "101"},
                "exposure '101' is out of range"},
        BadLine{{"set", "-i", "sim", "--type", "5", "power", "2"}, "power '2' is out of range"},
        BadLine{{"set", "-i", "sim", "--type", "5", "fps", "4294967296"},
                "fps '4294967296' is out of range"},
        BadLine{{"ptz", "-i", "sim", "sideways"}, "unknown move 'sideways'"},
        BadLine{{"ptz", "-i", "sim", "--speed", "300", "up"}, "--speed '300' is out of range"},
        BadLine{{"ptz", "-i", "sim", "--address", "256", "up"}, "--address '256' is out of range"},
        BadLine{{"record", "-i", "sim", "out.pcap"}, "record needs --seconds"},
        BadLine{{"record", "-i", "sim", "--seconds", "1", "--codec", "vp9", "out.mkv"},
                "--codec takes h264"},
        BadLine{{"watch", "-i", "sim", "--codec", "h264"}, "--codec does not apply to watch"},
        BadLine{{"watch", "-i", "sim", "--timing", "slow"}, "--timing takes original or fast"},
        BadLine{{"snapshot", "-i", "sim", "--timing", "fast", "x.bmp"},
                "--timing does not apply to snapshot"},
        BadLine{{"export", "in.pcap"}, "export takes 2"},
        BadLine{{"export", "in.pcap", "out.pcap"}, "export writes a video file (.mkv or .mp4)"},
        BadLine{{"export", "in.pcap", "out.avi"}, "cannot tell what to record from the name"},
        BadLine{{"export", "--codec", "h264", "in.pcap", "out.mp4.pcap"}, "--codec is for video"},
        BadLine{{"export", "-i", "sim", "in.pcap", "out.mkv"}, "-i does not apply to export"},
        BadLine{{"snapshot", "-i", "sim", ""}, "file name is empty"},
        BadLine{{"adapters", "-i", "sim"}, "-i does not apply to adapters"},
        BadLine{{"help", "watch", "record"}, "help takes one subcommand at most"},
        BadLine{{"help", "frobnicate"}, "unknown subcommand 'frobnicate'"},
        BadLine{{"frobnicate", "--help"}, "unknown subcommand 'frobnicate'"},
        BadLine{{"watch", "-x"}, "unknown option '-x' (try 'tessaro-cli help watch')"},
        BadLine{{"record", "--", "--help"}, "record needs -i IF"},
        BadLine{{"measure", "-i", "sim", "--roi", "1,2,3"},
                "--roi needs X,Y,W,H: four whole numbers separated by commas, not '1,2,3'"},
        BadLine{{"measure", "-i", "sim", "--roi", "1,2,3,4,5"}, "--roi needs X,Y,W,H"},
        BadLine{{"measure", "-i", "sim", "--roi", "1,2,3,"}, "--roi needs X,Y,W,H"},
        BadLine{{"measure", "-i", "sim", "--roi", "1,,3,4"}, "--roi needs X,Y,W,H"},
        BadLine{{"measure", "-i", "sim", "--roi", "a,2,3,4"}, "bad number for --roi X: 'a'"},
        BadLine{{"measure", "-i", "sim", "--roi", "1,2,3.5,4"}, "bad number for --roi W: '3.5'"},
        BadLine{{"measure", "-i", "sim", "--roi=-1,0,10,10"}, "--roi X -1 is negative"},
        BadLine{{"measure", "-i", "sim", "--roi", "0,-8,10,10"}, "--roi Y -8 is negative"},
        BadLine{{"measure", "-i", "sim", "--roi", "0,0,0,10"},
                "--roi W 0: the region must be at least one pixel wide and high"},
        BadLine{{"measure", "-i", "sim", "--roi", "0,0,10,-2"},
                "--roi H -2: the region must be at least one pixel"},
        BadLine{{"measure", "-i", "sim", "--reference", ""}, "--reference needs a file name"},
        BadLine{{"measure", "-i", "sim", "out.txt"}, "measure takes 0 arguments, got 1"},
        BadLine{{"watch", "-i", "sim", "--roi", "0,0,1,1"}, "--roi does not apply to watch"},
        BadLine{{"measure", "-i", "sim", "--chart", "it8"},
                "--chart knows one chart, colorchecker"},
        BadLine{{"watch", "-i", "sim", "--mtf"}, "--mtf does not apply to watch"},
        BadLine{{"characterize", "-i", "sim", "--sweep", "simulated", "--report", "r"},
                "characterize needs --type CODE"},
        BadLine{{"characterize", "-i", "sim", "--type", "5", "--report", "r"},
                "characterize needs --sweep"},
        BadLine{{"characterize", "-i", "sim", "--type", "5", "--sweep", "simulated"},
                "characterize needs --report DIR"},
        BadLine{{"characterize", "-i", "sim", "--type", "5", "--sweep", "simulated", "--report",
                 "r", "--dark", "lid"},
                "--dark must be iris or ask"},
        BadLine{{"characterize", "-i", "sim", "--type", "5", "--sweep", "simulated", "--report",
                 "r", "--lang", "fr"},
                "--lang must be en or zh, not 'fr'"},
        BadLine{{"characterize", "-i", "sim", "--type", "5", "--sweep", "simulated", "--report",
                 "r", "--steps", "2"},
                "--steps '2' is out of range"},
        BadLine{{"watch", "-i", "sim", "--buffer-mib", "0"}, "--buffer-mib '0' is out of range"},
        BadLine{{"record", "-i", "sim", "--seconds", "1", "--buffer-mib", "1025", "o.pcap"},
                "--buffer-mib '1025' is out of range"},
        BadLine{{"write-reg", "-i", "sim", "--buffer-mib", "4", "1", "2"},
                "--buffer-mib does not apply to write-reg"}));

struct SuggestionCase {
  std::vector<std::string> args;
  const char* suggested;  // nullptr: nothing is near enough to suggest
};

class SuggestionTest : public ::testing::TestWithParam<SuggestionCase> {};

// Catches a mistyped name refused without the nearest right one, or with a far-fetched one.
TEST_P(SuggestionTest, NamesTheNearestOrNothing) {
  CliArgs a;
  std::string error;
  // A suggestion does not make the line acceptable: a near miss is refused like any other wrong
  // name, and the guess is only shown, never run.
  ASSERT_EQ(Parse(GetParam().args, a, error), -1);
  // When nothing is close the phrase must be missing altogether, so a far-fetched guess fails the
  // row as surely as an absent one does in the other branch.
  if (GetParam().suggested == nullptr) {
    EXPECT_EQ(error.find("did you mean"), std::string::npos) << error;
  } else {
    EXPECT_NE(error.find("(did you mean '" + std::string(GetParam().suggested) + "'?)"),
              std::string::npos)
        << error;
  }
  EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
}

// The candidates depend on where the mistake is: subcommands, options, settings, moves and models
// each have rows. An option suggestion carries its dashes, so "-seconds", one dash short, leads to
// "--seconds". "frobnicate", "x" and "--verbose" are too far from every known name to bring up a
// guess.
INSTANTIATE_TEST_SUITE_P(
    Cases, SuggestionTest,
    ::testing::Values(
        SuggestionCase{{"wacth", "-i", "sim"}, "watch"},  // two letters swapped
        SuggestionCase{{"adaptors"}, "adapters"}, SuggestionCase{{"write_reg"}, "write-reg"},
        SuggestionCase{{"snapshots"}, "snapshot"}, SuggestionCase{{"help", "recrod"}, "record"},
        SuggestionCase{{"uprgade", "--help"}, "upgrade"}, SuggestionCase{{"frobnicate"}, nullptr},
        SuggestionCase{{"x"}, nullptr},
        SuggestionCase{{"watch", "-i", "sim", "--secnds", "3"}, "--seconds"},
        SuggestionCase{{"watch", "-i", "sim", "-seconds", "3"}, "--seconds"},
        SuggestionCase{{"watch", "-i", "sim", "--jsno"}, "--json"},
        // An option of another subcommand still beats nothing.
        SuggestionCase{{"watch", "-i", "sim", "--timout", "3"}, "--timeout"},
        SuggestionCase{{"watch", "-i", "sim", "--verbose"}, nullptr},
        SuggestionCase{{"set", "-i", "sim", "--type", "5", "brightnes", "3"}, "brightness"},
        SuggestionCase{{"ptz", "-i", "sim", "rigth"}, "right"},
        SuggestionCase{{"load-table", "-i", "sim", "--model", "nt9914", "t"}, "nt99141"}));

// Catches the distance rule drifting: swaps count one edit, short names take no wild guesses,
// the nearest wins over the first.
TEST(NearestNameTest, TakesTheClosestWithinItsLength) {
  constexpr std::string_view kNames[] = {"set", "seconds", "snapshot", "record"};
  EXPECT_EQ(NearestName("sert", kNames), "set");
  // Exchanging the neighbouring d and n turns "secodns" into "seconds". Counted as one edit this
  // is distance 1; with plain replacements it would be 2.
  EXPECT_EQ(NearestName("secodns", kNames), "seconds");
  EXPECT_EQ(NearestName("recrd", kNames), "record");
  EXPECT_EQ(NearestName("set", kNames), "") << "an exact name is not a suggestion";
  // All three letters of "abc" would have to change to reach "set", which amounts to a different
  // word. An empty result is how the function says that it has no suggestion.
  EXPECT_EQ(NearestName("abc", kNames), "");
  EXPECT_EQ(NearestName("", kNames), "");
}

// Catches one subcommand's usage that prints the whole text, leaves out its own options, or
// loses the exit status; and a table row that is not reachable by its name.
TEST(CliSubcommandUsageTest, EachSubcommandHasItsOwnUsage) {
  const std::string whole = CliUsage();
  for (const CliSubcommand& sub : CliSubcommands()) {
    SCOPED_TRACE(std::string(sub.name));
    const std::string usage = CliSubcommandUsage(sub.name);
    const std::string first = "usage: tessaro-cli " + std::string(sub.name);
    // rfind with start position 0 can only match at the very beginning, so a result of 0 means
    // "starts with" and does not search the rest of the text.
    EXPECT_EQ(usage.rfind(first, 0), 0u) << usage;
    EXPECT_NE(usage.find(sub.synopsis), std::string::npos);
    EXPECT_NE(usage.find(sub.help), std::string::npos);
    EXPECT_NE(usage.find("exit status"), std::string::npos);
    // Less than half the size of the whole help. A long new help text for one subcommand can trip
    // this limit even when its content is right.
    EXPECT_LT(usage.size() * 2, whole.size()) << "the whole help, not one subcommand's";
    // Comparing two truth values checks both directions: the text must mention -i when the option
    // bit is set and must not when it is clear. The next two checks do the same for the longer
    // descriptions of IF and --journal.
    EXPECT_EQ(usage.find("-i IF") != std::string::npos, (sub.options & kOptInterface) != 0);
    EXPECT_EQ(usage.find("IF (the -i option") != std::string::npos,
              (sub.options & kOptInterface) != 0);
    EXPECT_EQ(usage.find("--journal FILE (") != std::string::npos,
              (sub.options & kOptJournal) != 0);
    for (const CliSubcommand& other : CliSubcommands()) {
      // A subcommand's own help text was required above, so it has to be skipped here. For the
      // others to be absent, no help text in the table may be contained in another one's usage.
      if (other.name == sub.name) continue;
      EXPECT_EQ(usage.find(other.help), std::string::npos) << other.name;
    }
    // Compares addresses, not contents. The lookup must return the row of the table being
    // iterated, so CliSubcommands has to expose one lasting table instead of building a new one
    // for each call.
    EXPECT_EQ(FindCliSubcommand(sub.name), &sub);
    // The character after the name ends the match: a newline when there is no synopsis, otherwise
    // a space. Without it a short name would also be found at the start of a longer one.
    EXPECT_NE(whole.find("\n  " + std::string(sub.name) + (sub.synopsis.empty() ? "\n" : " ")),
              std::string::npos)
        << "listed in the whole help";
  }
  EXPECT_EQ(CliSubcommandUsage("frobnicate"), "");
}

// Catches help and version written for an action, or an action's arguments answered as help.
TEST(CliInformationTest, WritesOnlyWhatWasAskedFor) {
  std::ostringstream out;
  CliArgs args;
  args.command = CliCommand::kVersion;
  ASSERT_TRUE(WriteCliInformation(args, out));
  // regex_match must cover the entire output, including the final newline, so extra text fails.
  // The version needs at least one dot: "1.2" passes and "1" does not.
  EXPECT_TRUE(std::regex_match(out.str(), std::regex("tessaro-cli [0-9]+(\\.[0-9]+)+\n")))
      << out.str();
  // The stream is reused, so its text is emptied before each request; otherwise the comparisons
  // would see the earlier output in front of the new one.
  out.str("");
  args.command = CliCommand::kHelp;
  args.helpTopic = "record";
  ASSERT_TRUE(WriteCliInformation(args, out));
  EXPECT_EQ(out.str(), CliSubcommandUsage("record"));
  out.str("");
  // args still holds "record" from the step before, which would select that subcommand's text
  // instead of the whole help.
  args.helpTopic.clear();
  ASSERT_TRUE(WriteCliInformation(args, out));
  EXPECT_EQ(out.str(), CliUsage());
  out.str("");
  args.command = CliCommand::kWatch;
  // False tells the caller that nothing was answered and the command is still to be carried out.
  // The stream must stay empty, since anything written here would end up in front of the action's
  // own output.
  EXPECT_FALSE(WriteCliInformation(args, out));
  EXPECT_EQ(out.str(), "");
}

// Catches a subcommand, option or move that works but is not documented in --help.
TEST(CliUsageTest, DocumentsEverySubcommandOptionAndMove) {
  const std::string usage(CliUsage());
  // This list is kept by hand, so a new subcommand, option, setting or output field has to be
  // added here to be covered. The moves below come from their table and need no such step.
  for (const char* word : {"adapters",     "write-reg",
                           "load-table",   "set",
                           "ptz",          "watch",
                           "snapshot",     "upgrade",
                           "record",       "-i IF",
                           "--bus",        "--model",
                           "--type",       "--address",
                           "--speed",      "--hold",
                           "--seconds",    "--json",
                           "--timeout",    "sim",
                           "file:PATH",    "1992",
                           "brightness",   "contrast",
                           "saturation",   "sharpness",
                           "exposure",     "wdr",
                           "fps",          "power",
                           "color",        "missing_half_lines",
                           "kernel_drops", "interface_drops",
                           "out_of_range", "exit status",
                           "characterize", "--sweep",
                           "--dark",       "--steps",
                           "--report",     "--mtf",
                           "--chart",      "--buffer-mib",
                           "export",       "--timing"}) {
    EXPECT_NE(usage.find(word), std::string::npos) << word;
  }
  for (const PtzMove& move : PtzMoves()) {
    bool listed = false;
    // A move counts as listed only when a comma, a full stop or an opening bracket follows it.
    // "up" inside "up-left," is followed by a dash, so it does not count and "up" needs its own
    // entry.
    for (const char* after : {",", ".", " ("}) {
      listed = listed || usage.find(std::string(move.name) + after) != std::string::npos;
    }
    EXPECT_TRUE(listed) << move.name;
  }
}

}  // namespace
}  // namespace tessaro
