// SPDX-License-Identifier: Apache-2.0
// The file services of the Qt platform: whole-file reads and writes that never leave a
// half-written file, key and certificate files readable by their owner only.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/qt_platform.h"

namespace orv::desktop {
namespace {

namespace fs = std::filesystem;

// Runs a real QtPlatform against a temporary folder that each test gets afresh, and checks results
// on disk as well as return codes. The write and remove calls report 0 or an errno value, while
// reads give an optional string. After the calls, the tests look at content, permission bits and
// the number of folder entries, so a leftover temporary file shows up as a wrong count.
mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // Drops the file type bits: a regular file's 0100600 becomes 0600.
  return info.st_mode & 07777;
}

class PlatformFilesTest : public ::testing::Test {
 protected:
  // Declaration order matters: dir_ is built from temp_, and platform_ from dir_.
  QTemporaryDir temp_;
  fs::path dir_{temp_.path().toStdString()};
  QtPlatform platform_{{"orv-certtool"}, dir_.string()};

  // Hidden files count too, but subfolders are not entered.
  std::size_t EntriesInDir() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }
};

TEST_F(PlatformFilesTest, CreatesReadsReplacesAndRemoves) {
  const fs::path file = dir_ / "A123456789.privatekey";
  // The explicit length carries the string past its NUL; without it, only the 10 characters before
  // would be kept.
  const std::string bytes("-----BEGIN\0binary\xff-----", 22);
  ASSERT_EQ(platform_.createFile(file.string(), bytes), 0);
  EXPECT_TRUE(platform_.fileExists(file.string()));
  EXPECT_EQ(platform_.readFile(file.string()), bytes);
  EXPECT_EQ(ModeOf(file), 0600u);

  ::chmod(file.c_str(), 0644);
  // The mode was just loosened to 0644, so a replacement that inherited the old file's mode would
  // fail below.
  ASSERT_EQ(platform_.createFile(file.string(), "new"), 0);
  EXPECT_EQ(platform_.readFile(file.string()), "new");
  EXPECT_EQ(ModeOf(file), 0600u) << "a replaced key file is owner-only too";
  EXPECT_EQ(EntriesInDir(), 1u) << "no temporary file is left behind";

  EXPECT_EQ(platform_.removeFile(file.string()), 0);
  EXPECT_FALSE(platform_.fileExists(file.string()));
  EXPECT_EQ(platform_.readFile(file.string()), std::nullopt);
  EXPECT_EQ(platform_.removeFile(file.string()), ENOENT);
}

// A key waiting for its certificate is never replaced, also when two processes write it at once:
// exactly one of them gets the name, with its whole content.
TEST_F(PlatformFilesTest, ANewFileNeverReplacesOneThatExists) {
  const fs::path file = dir_ / "A123456789.privatekey";
  ASSERT_EQ(platform_.createNewFile(file.string(), "kept"), 0);
  EXPECT_EQ(ModeOf(file), 0600u);
  EXPECT_EQ(platform_.createNewFile(file.string(), "second"), EEXIST);
  EXPECT_EQ(platform_.readFile(file.string()), "kept");
  EXPECT_EQ(EntriesInDir(), 1u) << "no temporary file is left behind";

  const fs::path raced = dir_ / "raced.privatekey";
  constexpr int kWriters = 6;
  std::vector<pid_t> writers;
  for (int i = 0; i < kWriters; ++i) {
    const pid_t pid = ::fork();
    // The child leaves through _exit, so it neither runs the remaining tests nor destroys temp_,
    // which would delete the folder under its siblings.
    if (pid == 0) {
      const std::string content = "writer " + std::to_string(i) + std::string(4096, 'k');
      ::_exit(platform_.createNewFile(raced.string(), content) == 0 ? 0 : 1);
    }
    writers.push_back(pid);
  }
  int winners = 0;
  for (const pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A writer that crashed counts as a loser, not a winner.
    winners += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
  }
  EXPECT_EQ(winners, 1);
  const std::optional<std::string> content = platform_.readFile(raced.string());
  ASSERT_TRUE(content.has_value());
  // Every writer's number has one digit, so whoever wins, the size is 8 + 4096 = 4104.
  EXPECT_EQ(content->size(), std::string("writer 0").size() + 4096) << "whole, not mixed";
  EXPECT_EQ(EntriesInDir(), 2u);
}

TEST_F(PlatformFilesTest, FailuresLeaveNothingBehind) {
  EXPECT_EQ(platform_.createFile((dir_ / "no/such/folder/file").string(), "x"), ENOENT);
  // A folder is not a file: neither read, nor replaced.
  fs::create_directory(dir_ / "folder");
  EXPECT_FALSE(platform_.fileExists((dir_ / "folder").string()));
  EXPECT_EQ(platform_.createFile((dir_ / "folder").string(), "x"), EISDIR);
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
  EXPECT_EQ(platform_.createFile("", "x"), ENOENT);
  // The one entry is "folder" itself: missing parent folders were not created.
  EXPECT_EQ(EntriesInDir(), 1u);
}

TEST_F(PlatformFilesTest, ALinkStaysAndTheFileItNamesIsReplaced) {
  fs::create_directory(dir_ / "store");
  const fs::path target = dir_ / "store" / "A123456789_ORV.pfx";
  const fs::path link = dir_ / "A123456789_ORV.pfx";
  ASSERT_EQ(platform_.createFile(target.string(), "old"), 0);
  fs::create_symlink(target, link);
  ASSERT_EQ(platform_.createFile(link.string(), "new"), 0);
  // Renaming a new file over the link's own path would have turned it into a regular file.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(platform_.readFile(target.string()), "new");
  EXPECT_EQ(ModeOf(target), 0600u);
  // The two are "store" and the link; the count does not look inside "store".
  EXPECT_EQ(EntriesInDir(), 2u) << "no temporary file is left beside the link";
}

TEST_F(PlatformFilesTest, EmptyFileReadsAsEmptyNotMissing) {
  const fs::path file = dir_ / "empty.pfx";
  std::ofstream(file).close();
  // An empty optional never equals a string, so a missing file would fail here.
  EXPECT_EQ(platform_.readFile(file.string()), std::string());
}

}  // namespace
}  // namespace orv::desktop
