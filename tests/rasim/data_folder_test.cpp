// The data folder of orv-rasim: who may read it, and what a start finds in it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/rasim_process.h"
#include "support/test_support.h"

namespace orv::testing {
namespace {

namespace fs = std::filesystem;

// Modes maps every entry below |dir| (relative path) to its permission bits.
std::map<std::string, unsigned> Modes(const fs::path& dir) {
  std::map<std::string, unsigned> modes;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    struct stat info {};
    if (lstat(entry.path().c_str(), &info) == 0) {
      modes[fs::relative(entry.path(), dir).string()] = info.st_mode & 07777;
    }
  }
  return modes;
}

void ExpectOwnerOnly(const fs::path& data) {
  struct stat info {};
  ASSERT_EQ(stat(data.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u) << data;
  const auto modes = Modes(data);
  EXPECT_TRUE(modes.count("rasim.db") && modes.count("demo/C123456789_ORV.pfx"));
  for (const auto& [name, mode] : modes) {
    EXPECT_EQ(mode, fs::is_directory(data / name) ? 0700u : 0600u) << name;
  }
}

void OpenUp(const fs::path& data) {
  fs::permissions(data, static_cast<fs::perms>(0755));
  for (const auto& entry : fs::recursive_directory_iterator(data)) {
    fs::permissions(entry.path(), static_cast<fs::perms>(entry.is_directory() ? 0755 : 0644));
  }
}

// A folder that already exists, or one an earlier run left open to everyone, becomes the
// owner's only: the database holds password hashes and the folder PFX files and keys.
TEST(RasimDataFolderTest, ExistingFolderAndItsFilesBecomeOwnerOnly) {
  test_support::TempDir temp;
  const fs::path data = temp.path() / "data";
  fs::create_directory(data);
  fs::permissions(data, static_cast<fs::perms>(0755));
  for (int run = 0; run < 2; ++run) {
    RasimProcess rasim(data, {});
    ASSERT_TRUE(rasim.ok()) << rasim.error();
    EXPECT_EQ(rasim.Stop(), 0);
    ExpectOwnerOnly(data);
    OpenUp(data);
  }
}

TEST(RasimDataFolderTest, RefusesAFolderOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  test_support::TempDir temp;
  const fs::path data = temp.path() / "data";
  fs::create_directory(data);
  fs::permissions(data, static_cast<fs::perms>(0755));
  ASSERT_EQ(chown(data.c_str(), 65534, 65534), 0);
  const CommandResult result = RunCommand(
      {RasimProcess::BinaryPath(), "--data", data.string(), "serve", "--listen", "127.0.0.1:0"}, "",
      std::chrono::seconds(20));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("belongs to another user"), std::string::npos) << result.err;
  EXPECT_TRUE(fs::is_empty(data));
  struct stat info {};
  ASSERT_EQ(stat(data.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
}

}  // namespace
}  // namespace orv::testing
