// The adapter's upgrade lock: one holder at a time, named to whoever is refused, the file named
// after the interface inside its folder, the next folder when one cannot hold it.
#include "maint/upgrade_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "work_dir.h"

namespace tessaro {
namespace {

namespace fs = std::filesystem;

struct NameCase {
  const char* interfaceName;
  const char* file;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.interfaceName; }

class UpgradeLockName : public ::testing::TestWithParam<NameCase> {};

// Catches a lock file outside its folder (a name with a slash or "..") or two interfaces that
// share one file.
TEST_P(UpgradeLockName, FileIsNamedAfterTheInterface) {
  testing::ScopedWorkDir dir;
  const std::string folder = fs::current_path().string();
  Result<UpgradeLock> lock = UpgradeLock::Take(GetParam().interfaceName, {folder});
  ASSERT_TRUE(lock.Ok()) << lock.Reason();
  EXPECT_EQ(lock->Path(), folder + "/" + GetParam().file);
  EXPECT_TRUE(fs::is_regular_file(lock->Path()));
}

INSTANTIATE_TEST_SUITE_P(
    Names, UpgradeLockName,
    ::testing::Values(NameCase{"eth0", "tessaro-upgrade-eth0.lock"},
                      NameCase{"enp3s0.100", "tessaro-upgrade-enp3s0.100.lock"},
                      NameCase{"veth0@if5", "tessaro-upgrade-veth0_if5.lock"},
                      NameCase{"../../etc/x", "tessaro-upgrade-.._.._etc_x.lock"},
                      NameCase{"..", "tessaro-upgrade-_...lock"}));

// Catches a second holder let in (from another process, where the kernel's flock decides, and
// from this one), a refusal that does not say who holds the adapter, and a lock not released
// when its holder ends.
TEST(UpgradeLock, OneHolderAtATimeAndTheRefusalNamesIt) {
  testing::ScopedWorkDir dir;
  const std::vector<std::string> folders = {fs::current_path().string()};
  int ready[2];
  int done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Result<UpgradeLock> held = UpgradeLock::Take("eth9", folders);
    const char byte = held.Ok() ? '1' : '0';
    [[maybe_unused]] ssize_t n = ::write(ready[1], &byte, 1);
    char wait = 0;
    n = ::read(done[0], &wait, 1);
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, '1');
  Result<UpgradeLock> refused = UpgradeLock::Take("eth9", folders);
  ASSERT_FALSE(refused.Ok());
  EXPECT_EQ(refused.Kind(), FailureKind::kState);
  EXPECT_NE(refused.Reason().find("another firmware upgrade is running on eth9, held by "),
            std::string::npos)
      << refused.Reason();
  EXPECT_NE(refused.Reason().find("(pid " + std::to_string(child) + ")"), std::string::npos)
      << refused.Reason();
  EXPECT_TRUE(UpgradeLock::Take("eth8", folders).Ok()) << "another adapter is free";
  [[maybe_unused]] ssize_t n = ::write(done[1], "x", 1);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);

  std::optional<UpgradeLock> mine;
  {
    Result<UpgradeLock> taken = UpgradeLock::Take("eth9", folders);
    ASSERT_TRUE(taken.Ok()) << "the child's end released it: " << taken.Reason();
    mine.emplace(std::move(taken).Value());
  }
  Result<UpgradeLock> again = UpgradeLock::Take("eth9", folders);
  ASSERT_FALSE(again.Ok());
  EXPECT_NE(again.Reason().find("(pid " + std::to_string(::getpid()) + ")"), std::string::npos)
      << again.Reason();
  mine.reset();
  EXPECT_TRUE(UpgradeLock::Take("eth9", folders).Ok());
}

// Catches a folder that cannot hold the file (missing, or a symbolic link planted at the file's
// path) failing the upgrade instead of the next folder being used, and no folder at all not
// said.
TEST(UpgradeLock, FallsBackToTheNextFolder) {
  testing::ScopedWorkDir dir;
  const fs::path here = fs::current_path();
  fs::create_directory(here / "planted");
  fs::create_symlink(here / "elsewhere", here / "planted" / "tessaro-upgrade-eth0.lock");
  fs::create_directory(here / "usable");
  Result<UpgradeLock> lock = UpgradeLock::Take(
      "eth0",
      {(here / "missing").string(), (here / "planted").string(), (here / "usable").string()});
  ASSERT_TRUE(lock.Ok()) << lock.Reason();
  EXPECT_EQ(lock->Path(), (here / "usable" / "tessaro-upgrade-eth0.lock").string());
  EXPECT_FALSE(fs::exists(here / "elsewhere"));

  Result<UpgradeLock> none = UpgradeLock::Take("eth0", {(here / "missing").string()});
  ASSERT_FALSE(none.Ok());
  EXPECT_EQ(none.Reason(), "the upgrade lock of eth0 could not be made: " +
                               (here / "missing" / "tessaro-upgrade-eth0.lock").string() +
                               ": No such file or directory");
}

}  // namespace
}  // namespace tessaro
