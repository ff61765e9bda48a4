// The window's Record of video files: the name's suffix chooses the kind as tessaro-cli's does, a
// lossless file holds the board's frames byte for byte, and a name or a state it cannot record
// is refused with the reason, writing nothing.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "app/recording_controls.h"
#include "main_window_fixture.h"
#include "sim/test_pattern.h"

namespace tessaro {
namespace {

int RunCommand(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class WindowRecordTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    // A still board: every frame is the pattern's frame 7, the truth the file is held to.
    MainWindowOptions options = MakeOptions();
    options.simConfig.stillFrame = 7;
    window_ = std::make_unique<MainWindow>(std::move(options));
  }
};

// Catches a window Record that still writes a capture under any name, a lossless file that is
// not (a conversion, a partial frame, other bytes than the board's) or one left under a
// temporary name.
TEST_F(WindowRecordTest, RecordToMkvDecodesToTheBoardsFramesByteForByte) {
  OpenAndIdentify();
  const fs::path mkv = dir_ / "clip.mkv";
  prompts_.fileAnswers = {mkv.string()};
  window_->Recorder()->ToggleRecording();
  ASSERT_EQ(prompts_.saveFilters.size(), 1u);
  for (const char* offered : {"*.mkv", "*.mp4", "*.pcap"}) {
    EXPECT_NE(prompts_.saveFilters[0].find(offered), std::string::npos) << offered;
  }
  ASSERT_TRUE(window_->Recorder()->Active()) << window_->StatusLine().toStdString();
  EXPECT_FALSE(window_->Session().Recording().active);  // not a capture
  ASSERT_TRUE(QTest::qWaitFor([&] { return window_->Recorder()->Current().frames >= 10; }, 10000));
  EXPECT_FALSE(fs::exists(mkv));  // only once it is whole
  window_->Recorder()->ToggleRecording();
  EXPECT_FALSE(window_->Recorder()->Active());
  EXPECT_TRUE(window_->StatusLine().startsWith(Q("已录制 " + mkv.string())))
      << window_->StatusLine().toStdString();
  EXPECT_TRUE(window_->StatusLine().endsWith(Q(", 丢失 0 帧")))
      << window_->StatusLine().toStdString();

  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2)
      << "a temporary file was left beside the recording (the other is the sound dump)";

  const fs::path raw = dir_ / "frames.uyvy";
  ASSERT_EQ(RunCommand("gst-launch-1.0 -q filesrc location=" + mkv.string() +
                       " ! matroskademux ! video/x-raw,format=UYVY,width=1280,height=720 ! "
                       "filesink location=" +
                       raw.string()),
            0);
  const std::vector<std::uint8_t> bytes = ReadAll(raw);
  const std::vector<std::uint8_t> truth = TestPatternFrame(kLayout720, 7);
  ASSERT_EQ(truth.size(), 1280u * 720 * 2);
  ASSERT_GE(bytes.size(), 10 * truth.size());
  ASSERT_EQ(bytes.size() % truth.size(), 0u);
  for (std::size_t at = 0; at < bytes.size(); at += truth.size()) {
    ASSERT_TRUE(std::equal(truth.begin(), truth.end(), bytes.begin() + static_cast<long>(at)))
        << "frame " << at / truth.size() << " differs from the board's picture";
  }
}

// Catches a name or a state that cannot be recorded yet starts something: an unknown suffix
// (told in a message box naming the suffixes there are), a folder that does not exist, and a
// video file without the video running (both said in the status line). Nothing is written.
TEST_F(WindowRecordTest, WhatCannotBeRecordedIsRefusedWithItsReason) {
  struct Case {
    std::string name;
    bool videoOn;
    std::string message;     // expected in a message box, or empty
    std::string statusHead;  // expected at the start of the status line, or empty
  };
  const std::vector<Case> cases = {
      {"clip.avi", true, "无法从文件名 ", ""},
      {"missing/clip.mkv", true, "", "录制失败: "},
      {"clip.mp4", false, "", "录制失败: 录制视频文件需要先播放视频"},
  };
  ASSERT_TRUE(window_->SelectAdapter(kSimulatedAdapterName));
  window_->ToggleDevice();
  ASSERT_TRUE(window_->Session().IsOpen());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.videoOn) window_->StartVideo();
    prompts_.messages.clear();
    prompts_.fileAnswers = {(dir_ / c.name).string()};
    window_->Recorder()->ToggleRecording();
    EXPECT_FALSE(window_->Recorder()->Active());
    EXPECT_FALSE(window_->Session().Recording().active);
    if (!c.message.empty()) {
      ASSERT_EQ(prompts_.messages.size(), 1u);
      EXPECT_TRUE(prompts_.messages[0].starts_with(c.message)) << prompts_.messages[0];
      EXPECT_NE(prompts_.messages[0].find(".mkv"), std::string::npos) << prompts_.messages[0];
    } else {
      EXPECT_TRUE(prompts_.messages.empty());
      EXPECT_TRUE(window_->StatusLine().startsWith(Q(c.statusHead)))
          << window_->StatusLine().toStdString();
    }
    if (c.videoOn) window_->Session().StopVideo();
  }
  EXPECT_TRUE(
      fs::is_empty(dir_) ||
      std::all_of(fs::directory_iterator(dir_), fs::directory_iterator(),
                  [](const fs::directory_entry& e) { return e.path().filename() == "test2.pcm"; }));
}

}  // namespace
}  // namespace tessaro
