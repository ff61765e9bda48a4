// The recording readout's figures, and a recording that fails to start leaving nothing behind.
#include "session/stream_recording.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "link/memory_link.h"

namespace tessaro {
namespace {

// Catches minutes and hours mixed up, a missing leading zero and a wrong unit step.
TEST(StreamRecording, ElapsedAndSizeTexts) {
  using std::chrono::seconds;
  const std::pair<long, const char*> times[] = {
      {0, "0:00"}, {59, "0:59"}, {61, "1:01"}, {3599, "59:59"}, {3723, "1:02:03"}};
  for (const auto& [s, text] : times) EXPECT_EQ(ElapsedText(seconds(s)), text) << s;
  const std::pair<std::uint64_t, const char*> sizes[] = {{0, "0 B"},
                                                         {999, "999 B"},
                                                         {3400, "3.4 KB"},
                                                         {12'000'000, "12.0 MB"},
                                                         {1'200'000'000, "1.2 GB"}};
  for (const auto& [b, text] : sizes) EXPECT_EQ(SizeText(b), text) << b;
}

// A target that cannot be replaced is refused with the reason, the tap is not attached, and the
// folder gets no temporary file.
TEST(StreamRecording, RefusedTargetLeavesNothing) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("tessaro-recording-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "target");
  MemoryLinkEnds ends = CreateMemoryLink();
  TappedHandle handle(std::move(ends.host));
  StreamRecording recording;
  const Result<void> started = recording.Start(handle.Tap(), (dir / "target").string());
  ASSERT_FALSE(started.Ok());
  EXPECT_NE(started.Reason().find("is a directory"), std::string::npos) << started.Reason();
  EXPECT_FALSE(recording.Active());
  EXPECT_FALSE(handle.Tap().Recording());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tessaro
