// SPDX-License-Identifier: Apache-2.0
// Whole-file replacement: the new content arrives whole or not at all, with the mode asked for,
// and a failure at any step leaves the old file and no temporary file behind.
#include "base/replace_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

std::vector<std::string> Names(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// FileSizeLimit lowers this process's file size limit, so that writing more fails with EFBIG
// (the signal such a write raises is ignored meanwhile).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previous_handler_)(int) = nullptr;
};

TEST(ReplaceFileTest, WritesTheWholeContentWithTheModeAskedFor) {
  struct Case {
    const char* what;
    bool old_file;
    mode_t old_mode;
    mode_t mode;
  };
  const Case cases[] = {
      {"new file, owner only", false, 0, 0600},
      {"open file made owner only", true, 0644, 0600},
      {"owner-only file opened up", true, 0600, 0644},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.File("key.pfx");
    if (c.old_file) {
      ASSERT_TRUE(WriteFile(path, std::string("old content")));
      ASSERT_EQ(::chmod(path.c_str(), c.old_mode), 0);
      // A second name for the old file shows that it was replaced, not overwritten in place.
      std::filesystem::create_hard_link(path, dir.File("old.pfx"));
    }
    const std::string content(100000, 'k');
    ASSERT_EQ(orv::base::ReplaceFile(path, content, c.mode), 0) << c.what;
    EXPECT_EQ(ReadFile(path), content) << c.what;
    EXPECT_EQ(ModeOf(path), c.mode) << c.what;
    if (c.old_file) {
      EXPECT_EQ(ReadFile(dir.File("old.pfx")), "old content") << c.what;
      EXPECT_EQ(Names(dir), (std::vector<std::string>{"key.pfx", "old.pfx"})) << c.what;
    } else {
      EXPECT_EQ(Names(dir), std::vector<std::string>{"key.pfx"}) << c.what;
    }
  }
}

TEST(ReplaceFileTest, ALinkStaysALinkAndTheFileItNamesIsReplaced) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("real.pfx"), std::string("old")));
  std::filesystem::create_symlink(dir.File("real.pfx"), dir.File("link.pfx"));

  ASSERT_EQ(orv::base::ReplaceFile(dir.File("link.pfx"), "new", 0600), 0);

  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.pfx")));
  EXPECT_EQ(ReadFile(dir.File("real.pfx")), "new");
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"link.pfx", "real.pfx"}));
}

TEST(ReplaceFileTest, AFailedStepLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  const std::string pfx = dir.File("key.pfx");
  ASSERT_TRUE(WriteFile(pfx, std::string("old content")));
  std::filesystem::create_directory(dir.File("folder"));
  const std::vector<std::string> before = Names(dir);

  {
    const FileSizeLimit limit(4);
    EXPECT_EQ(orv::base::ReplaceFile(pfx, "longer than four bytes", 0600), EFBIG);
  }
  EXPECT_EQ(orv::base::ReplaceFile(dir.File("folder"), "content", 0600), EISDIR);
  EXPECT_EQ(orv::base::ReplaceFile(dir.File("missing/key.pfx"), "content", 0600), ENOENT);
  EXPECT_EQ(orv::base::ReplaceFile("", "content", 0600), ENOENT);

  EXPECT_EQ(ReadFile(pfx), "old content");
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("folder")));
  EXPECT_EQ(Names(dir), before);
}

}  // namespace
