// SPDX-License-Identifier: Apache-2.0
// The small file and naming helpers: which folder a path is in, flushing it (and saying why not),
// the errno values that mean "no room left", and random hex names.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "base/file_descriptor.h"
#include "base/random_hex.h"
#include "base/sync_folder.h"
#include "support/test_support.h"

namespace {

using orv::base::FolderOf;
using orv::base::HexCase;
using orv::base::RandomHex;

TEST(FileHelpersTest, FolderOfAPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"key.pfx", "."},       {"/key.pfx", "/"}, {"/a/key.pfx", "/a"},
      {"a/b/key.pfx", "a/b"}, {"a/", "a"},       {"", "."},
  };
  for (const auto& [path, folder] : cases) {
    EXPECT_EQ(FolderOf(path), folder) << path;
  }
}

TEST(FileHelpersTest, SyncFolderSaysWhyItCouldNot) {
  test_support::TempDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(test_support::WriteFile(dir.File("file"), "x"));
  EXPECT_EQ(orv::base::SyncFolder(dir.path().string()), 0);
  EXPECT_EQ(orv::base::SyncFolderOf(dir.File("file")), 0);
  EXPECT_EQ(orv::base::SyncFolder(dir.File("missing")), ENOENT);
  EXPECT_EQ(orv::base::SyncFolder(dir.File("file")), ENOTDIR);
  EXPECT_EQ(orv::base::SyncFolderOf(dir.File("missing/file")), ENOENT);
}

TEST(FileHelpersTest, NoSpaceIsAFullDiskOrASpentQuota) {
  EXPECT_TRUE(orv::base::IsNoSpaceError(ENOSPC));
  EXPECT_TRUE(orv::base::IsNoSpaceError(EDQUOT));
  for (const int other : {0, EIO, EACCES, EFBIG, EROFS}) {
    EXPECT_FALSE(orv::base::IsNoSpaceError(other)) << other;
  }
}

TEST(FileHelpersTest, RandomHexHasTheLengthAndCaseAsked) {
  const std::string lower = RandomHex(16);
  const std::string upper = RandomHex(8, HexCase::kUpper);
  EXPECT_EQ(lower.size(), 32u);
  EXPECT_EQ(upper.size(), 16u);
  EXPECT_EQ(lower.find_first_not_of("0123456789abcdef"), std::string::npos) << lower;
  EXPECT_EQ(upper.find_first_not_of("0123456789ABCDEF"), std::string::npos) << upper;
  // 128 random bits twice alike would mean the generator is not being used at all.
  EXPECT_NE(RandomHex(16), lower);
  EXPECT_EQ(RandomHex(0), "");
}

}  // namespace
