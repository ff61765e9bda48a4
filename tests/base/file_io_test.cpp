// Where a name typed into a save dialog writes: the suffix only for a name without one, and
// nothing but a regular file written or replaced, checked as typed and as completed.
#include "base/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tessaro {
namespace {

namespace fs = std::filesystem;

// Catches a typed device, FIFO, directory or link turned into a new file beside it ("/dev/full"
// recorded into "/dev/full.pcap"), a suffix added to a name that has one, one missing from a
// name without, and a regular file replaced without being reported as there.
TEST(ResolveSaveTarget, CheckedAsTypedAndCompleted) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tessaro-save-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  std::ofstream(dir / "capture.pcap") << "old";
  std::ofstream(dir / "notes") << "text";
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "queue.pcap").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.pcap");
  fs::create_symlink(dir / "capture.pcap", dir / "link.pcap");
  fs::create_symlink(dir / "capture.pcap", dir / "alias");
  const std::string d = dir.string() + "/";
  const struct {
    std::string typed;
    std::string path;
    std::string refusal;
    bool exists;
  } cases[] = {
      {"/dev/full", "/dev/full", "is a device", false},
      {d + "pipe", d + "pipe", "is a FIFO", false},
      {d + "queue", d + "queue.pcap", "is a FIFO", false},  // completed, then in the way
      {d + "folder.pcap", d + "folder.pcap", "is a directory", false},
      {d + "folder", d + "folder.pcap", "is a directory", false},
      {d + "link.pcap", d + "link.pcap", "is a symbolic link", false},
      {d + "alias", d + "alias", "is a symbolic link", false},
      {d + "new/", d + "new/", "is a directory", false},
      {"", "", "no file name", false},
      {d + "new", d + "new.pcap", "", false},
      {d + "new.cap", d + "new.cap", "", false},  // a suffix of its own stays
      {d + "new.", d + "new.pcap", "", false},
      {d + ".hidden", d + ".hidden.pcap", "", false},  // a leading dot is no suffix
      {d + "capture.pcap", d + "capture.pcap", "", true},
      {d + "capture", d + "capture.pcap", "", true},
      {d + "notes", d + "notes.pcap", "",
       false},  // a regular file as typed: the name gets its suffix
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const SaveTarget target = ResolveSaveTarget(c.typed, "pcap");
    EXPECT_EQ(target.path, c.path);
    EXPECT_EQ(target.refusal, c.refusal);
    EXPECT_EQ(target.exists, c.exists);
  }
  // Nothing was made or changed on the way.
  EXPECT_FALSE(fs::exists("/dev/full.pcap"));
  EXPECT_FALSE(fs::exists(dir / "new.pcap"));
  std::ifstream kept(dir / "capture.pcap");
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "old");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tessaro
