// Init of every model with its table file present, missing, rejected or read-only; the Sony 138
// driver; which driver each camera type code gets.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "base/prompts.h"
#include "camera/nt99141_driver.h"
#include "camera/ov10633_driver.h"
#include "camera/register_trace.h"
#include "camera/sony138_driver.h"
#include "support/recording_link.h"

namespace tessaro::testing {
namespace {

class RecordingPrompts final : public Prompts {
 public:
  void Message(std::string_view text, std::string_view) override { messages.emplace_back(text); }
  std::optional<std::string> OpenFileName(std::string_view) override { return std::nullopt; }
  std::optional<std::string> SaveFileName(std::string_view, std::string_view) override {
    return std::nullopt;
  }
  std::vector<std::string> messages;
};

// Each test runs in a fresh directory of its own, since table files are looked up in the
// working directory.
class InitInTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "camera-init-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }
  static void WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
  }

  std::filesystem::path previous_;
  std::filesystem::path dir_;
};

struct Model {
  const char* name;
  const char* tableFile;
  int bus;
  std::function<std::unique_ptr<SensorDriver>(CaptureHandle*, DriverContext)> make;
  bool promptsOnRejectedTable;
};
void PrintTo(const Model& m, std::ostream* os) { *os << m.name; }

const Model kNt99141{
    "NT99141", "NT99141_Setting.txt", 0x54,
    [](CaptureHandle* h, DriverContext c) { return std::make_unique<Nt99141Driver>(h, c); }, false};
const Model kOv10633{
    "OV10633", "ov10633.txt", 0x60,
    [](CaptureHandle* h, DriverContext c) { return std::make_unique<Ov10633Driver>(h, c); }, true};

class ModelInit : public InitInTempDir, public ::testing::WithParamInterface<Model> {};

// Catches a wrong file name, a wrong bus address on table writes, or Init failing on success.
TEST_P(ModelInit, PresentTableIsWrittenInOrder) {
  const Model& m = GetParam();
  WriteFile(m.tableFile, "{0x3060,0x01},\r\n{ 0x32F2 , 0x80 },\n\n{0x3061,0x02},\n");
  RecordingLink link;
  RecordingPrompts prompts;
  auto driver = m.make(&link, {&link, &prompts});
  EXPECT_EQ(driver->Init(), 1);
  EXPECT_EQ(Trace(link), (std::vector<Step>{W(m.bus, 0x3060, 0x01), W(m.bus, 0x32F2, 0x80)}));
  EXPECT_TRUE(prompts.messages.empty());
}

// A FIFO at the table's name once froze the window (the open blocked waiting for a writer), and
// a directory made Init "succeed" with nothing written. Both must fail as a missing file does.
// The check runs in a child with an alarm, so a blocking open fails the test instead of hanging.
TEST_P(ModelInit, NonRegularTableFailsLikeAMissingOne) {
  const Model& m = GetParam();
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "directory");
    std::filesystem::remove_all(m.tableFile);
    if (fifo) {
      ASSERT_EQ(mkfifo(m.tableFile, 0600), 0);
    } else {
      std::filesystem::create_directory(m.tableFile);
    }
    EXPECT_EXIT(
        {
          alarm(5);
          RecordingLink link;
          RecordingPrompts prompts;
          auto driver = m.make(&link, {&link, &prompts});
          const bool ok = driver->Init() == 0 && link.Events().empty() && prompts.messages.empty();
          std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// Catches Init reporting success (or sending anything) when there is no table file.
TEST_P(ModelInit, MissingTableFails) {
  const Model& m = GetParam();
  WriteFile(std::string(m.tableFile) + ".bak", "{0x3060,0x01},\n");
  RecordingLink link;
  RecordingPrompts prompts;
  auto driver = m.make(&link, {&link, &prompts});
  EXPECT_EQ(driver->Init(), 0);
  EXPECT_TRUE(link.Events().empty());
  EXPECT_TRUE(prompts.messages.empty());
}

// Catches a rejected table turning into an Init failure, writing anything, or the OV10633 not
// telling the operator "ReadFile Failed" (and the NT99141 telling it).
TEST_P(ModelInit, RejectedTableStillSucceeds) {
  const Model& m = GetParam();
  WriteFile(m.tableFile, "{0X3060,0x01},\n{0x3061,0x02},\n");
  RecordingLink link;
  RecordingPrompts prompts;
  auto driver = m.make(&link, {&link, &prompts});
  EXPECT_EQ(driver->Init(), 1);
  EXPECT_TRUE(link.Events().empty());
  EXPECT_EQ(prompts.messages, m.promptsOnRejectedTable ? std::vector<std::string>{"ReadFile Failed"}
                                                       : std::vector<std::string>{});
  // Without a prompt seam the message is dropped, not dereferenced.
  auto quiet = m.make(&link, {&link, nullptr});
  EXPECT_EQ(quiet->Init(), 1);
}

// Catches opening the table for writing: a read-only table must still initialise the sensor.
// Root may write anywhere, so the check runs in a child that gives up root first.
TEST_P(ModelInit, ReadOnlyTableIsRead) {
  const Model& m = GetParam();
  WriteFile(m.tableFile, "{0x3060,0x01},\n");
  ASSERT_EQ(chmod(m.tableFile, 0444), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(3);
        if (std::FILE* probe = std::fopen(m.tableFile, "r+")) {
          std::fclose(probe);
          std::_Exit(4);  // the file is writable after all: the check would prove nothing
        }
        RecordingLink link;
        auto driver = m.make(&link, {&link, nullptr});
        const bool ok =
            driver->Init() == 1 && Trace(link) == std::vector<Step>{W(m.bus, 0x3060, 0x01)};
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Catches a driver without a handle failing Init or sending its table.
TEST_P(ModelInit, NullHandleSucceedsWithoutSending) {
  const Model& m = GetParam();
  WriteFile(m.tableFile, "{0x3060,0x01},\n");
  RecordingLink pacer;
  auto driver = m.make(nullptr, {&pacer, nullptr});
  EXPECT_EQ(driver->Init(), 1);
  EXPECT_TRUE(pacer.Events().empty());
}

INSTANTIATE_TEST_SUITE_P(Models, ModelInit, ::testing::Values(kNt99141, kOv10633),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

using Sony138Init = InitInTempDir;

// Catches the Sony 138 driver reading a table file or sending anything, with or without handle.
TEST_F(Sony138Init, SucceedsWithoutSendingEvenWithTablesPresent) {
  WriteFile("NT99141_Setting.txt", "{0x3060,0x01},\n");
  WriteFile("ov10633.txt", "{0x3060,0x01},\n");
  RecordingLink link;
  Sony138Driver driver(&link, {&link, nullptr});
  EXPECT_EQ(driver.Init(), 1);
  Sony138Driver unconnected(nullptr, {&link, nullptr});
  EXPECT_EQ(unconnected.Init(), 1);
  EXPECT_TRUE(link.Events().empty());
}

// Catches the Sony 138 driver gaining settings of its own or a bus address other than 0x60.
TEST(Sony138, SettingsSendNothingButWritesUseBus60) {
  RecordingLink link;
  Sony138Driver driver(&link, {&link, nullptr});
  for (int v : {0, 1, 30, 128, 255}) testing::CallEverySetting(driver, v);
  EXPECT_TRUE(link.Events().empty());
  driver.WriteRegister(0x3109, 0x84);
  EXPECT_EQ(Trace(link), (std::vector<Step>{W(0x60, 0x3109, 0x84)}));
}

struct FactoryCase {
  int typeCode;
  const std::type_info* type;  // null: no driver
  int bus;
};

class DriverFactory : public ::testing::TestWithParam<FactoryCase> {};

// Catches a type code mapped to the wrong driver class, or the context not reaching the driver.
TEST_P(DriverFactory, CreatesTheDriverOfTheTypeCode) {
  const FactoryCase c = GetParam();
  RecordingLink link;
  auto driver = CreateCameraDriver(c.typeCode, &link, {&link, nullptr});
  if (c.type == nullptr) {
    EXPECT_EQ(driver, nullptr);
    return;
  }
  ASSERT_NE(driver, nullptr);
  const SensorDriver& ref = *driver;
  EXPECT_EQ(typeid(ref), *c.type);
  driver->WriteRegister(0x1234, 0x56);
  EXPECT_EQ(Trace(link), (std::vector<Step>{W(c.bus, 0x1234, 0x56)}));
}

INSTANTIATE_TEST_SUITE_P(TypeCodes, DriverFactory,
                         ::testing::Values(FactoryCase{-1, nullptr, 0},
                                           FactoryCase{0, &typeid(SensorDriver), 0x60},
                                           FactoryCase{1, &typeid(Ov10633Driver), 0x60},
                                           FactoryCase{2, &typeid(SensorDriver), 0x60},
                                           FactoryCase{3, &typeid(Ov10633Driver), 0x60},
                                           FactoryCase{4, &typeid(SensorDriver), 0x60},
                                           FactoryCase{5, &typeid(Nt99141Driver), 0x54},
                                           FactoryCase{6, &typeid(SensorDriver), 0x60},
                                           FactoryCase{7, &typeid(SensorDriver), 0x60},
                                           FactoryCase{8, &typeid(Sony138Driver), 0x60},
                                           FactoryCase{9, &typeid(SensorDriver), 0x60},
                                           FactoryCase{255, &typeid(SensorDriver), 0x60}));

}  // namespace
}  // namespace tessaro::testing
