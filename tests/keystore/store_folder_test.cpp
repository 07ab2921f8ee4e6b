// SPDX-License-Identifier: Apache-2.0
// Where a store lives: moved, copied or restored into another folder it opens there, and using a
// copy leaves the original as it was; a relative XDG_DATA_HOME is ignored.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "keystore/store_checks.h"

namespace keystore_checks {
namespace {

namespace fs = std::filesystem;
using test_support::ShellQuote;

class StoreFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_KEYSTORE_TOOLS();
    ASSERT_TRUE(dir_.ok());
    Store original(dir_.File("original"), work());
    for (const std::string name : {"Alice", "Bob"}) {
      const Identity identity = maker_.Make(name);
      const StoreRun imported = original.Import(identity);
      ASSERT_EQ(imported.exit_code, 0) << imported.Describe();
      stored_[imported.Reference()] = identity;
    }
  }

  std::string work() const { return dir_.path().string(); }

  test_support::TempDir dir_;
  IdentityMaker maker_{dir_.path().string()};
  std::map<std::string, Identity> stored_;
};

TEST_F(StoreFolderTest, AMovedStoreOpensWhereItIs) {
  ASSERT_EQ(::rename(dir_.File("original").c_str(), dir_.File("moved").c_str()), 0);
  Store moved(dir_.File("moved"), work());
  EXPECT_TRUE(moved.Holds(stored_));
  // A second look, after whatever the first did to the folder.
  EXPECT_TRUE(moved.Holds(stored_));
  const Identity carol = maker_.Make("Carol");
  const StoreRun imported = moved.Import(carol);
  ASSERT_EQ(imported.exit_code, 0) << imported.Describe();
  std::map<std::string, Identity> expected = stored_;
  expected[imported.Reference()] = carol;
  EXPECT_TRUE(moved.Holds(expected));
  // And back again.
  ASSERT_EQ(::rename(dir_.File("moved").c_str(), dir_.File("original").c_str()), 0);
  EXPECT_TRUE(Store(dir_.File("original"), work()).Holds(expected));
}

// The token's parameters name the folder in a quoted string: a folder whose name has quotes,
// spaces, a backslash or what looks like another parameter is still the store, moved there or
// made there.
TEST_F(StoreFolderTest, AnyFolderNameIsTheStore) {
  const std::string names[] = {"with space", "o'brien", "dq\"x", "back\\slash",
                               "x' flags=readOnly '"};
  std::string from = dir_.File("original");
  for (const std::string& name : names) {
    const std::string to = dir_.File(name);
    ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0) << name;
    EXPECT_TRUE(Store(to, work()).Holds(stored_)) << "moved into '" << name << "'";
    const std::string fresh = dir_.File(name + "-fresh");
    const Identity carol = maker_.Make("Carol");
    const StoreRun imported = Store(fresh, work()).Import(carol);
    ASSERT_EQ(imported.exit_code, 0) << name << ": " << imported.Describe();
    EXPECT_TRUE(Store(fresh, work()).Holds({{imported.Reference(), carol}}))
        << "made in '" << name << "'";
    from = to;
  }
}

// A copy next to the original is a store of its own: what is stored into either one later is
// not in the other, and the original's files do not change while the copy is used.
TEST_F(StoreFolderTest, ACopyIsAStoreOfItsOwnAndLeavesTheOriginalAlone) {
  ASSERT_TRUE(CopyFolder(dir_.File("original"), dir_.File("copy")));
  Store original(dir_.File("original"), work());
  Store copy(dir_.File("copy"), work());
  const Identity dave = maker_.Make("Dave");
  const StoreRun into_original = original.Import(dave);
  ASSERT_EQ(into_original.exit_code, 0) << into_original.Describe();
  std::map<std::string, Identity> in_original = stored_;
  in_original[into_original.Reference()] = dave;
  const auto before = FolderSnapshot(dir_.File("original"));

  EXPECT_TRUE(copy.Holds(stored_));
  EXPECT_EQ(ParseListing(copy.List().out).count(into_original.Reference()), 0u)
      << "the copy lists what was stored into the original";
  const Identity carol = maker_.Make("Carol");
  const StoreRun into_copy = copy.Import(carol);
  ASSERT_EQ(into_copy.exit_code, 0) << into_copy.Describe();
  std::map<std::string, Identity> in_copy = stored_;
  in_copy[into_copy.Reference()] = carol;
  EXPECT_TRUE(copy.Holds(in_copy));
  EXPECT_EQ(FolderSnapshot(dir_.File("original")), before) << "using the copy changed the original";

  EXPECT_TRUE(original.Holds(in_original));
  EXPECT_EQ(ParseListing(original.List().out).count(into_copy.Reference()), 0u)
      << "the original lists what was stored into the copy";
  EXPECT_TRUE(copy.Holds(in_copy)) << "using the original changed the copy";
}

// A backup of the data folder restored into another home (another path, the default store
// folder) opens there, while the original is still in place.
TEST_F(StoreFolderTest, ABackupRestoredIntoAnotherHomeOpens) {
  const std::string backup = dir_.File("backup.tar");
  ASSERT_EQ(test_support::RunCommand("tar -C " + ShellQuote(work()) + " -cf " + ShellQuote(backup) +
                                     " original")
                .exit_code,
            0);
  const auto before = FolderSnapshot(dir_.File("original"));
  const std::string home = dir_.File("new-home");
  const std::string data = home + "/.local/share/orv-certtool";
  fs::create_directories(data);
  ASSERT_EQ(test_support::RunCommand("tar -C " + ShellQuote(data) + " -xpf " + ShellQuote(backup) +
                                     " && mv " + ShellQuote(data + "/original") + " " +
                                     ShellQuote(data + "/keystore"))
                .exit_code,
            0);
  // The default store folder under HOME, not ORV_KEYSTORE_DIR; first as on a new machine,
  // without the original, then beside it.
  Store restored("", work());
  restored.Env("HOME=" + ShellQuote(home));
  ASSERT_EQ(::rename(dir_.File("original").c_str(), dir_.File("away").c_str()), 0);
  EXPECT_TRUE(restored.Holds(stored_)) << "without the original";
  ASSERT_EQ(::rename(dir_.File("away").c_str(), dir_.File("original").c_str()), 0);
  EXPECT_TRUE(restored.Holds(stored_)) << "beside the original";
  EXPECT_EQ(FolderSnapshot(dir_.File("original")), before);
  EXPECT_TRUE(Store(dir_.File("original"), work()).Holds(stored_));
}

// The XDG rules say a relative XDG_DATA_HOME is to be ignored: the store is the one under HOME,
// whatever the current folder.
TEST_F(StoreFolderTest, ARelativeDataHomeIsIgnored) {
  const std::string home = dir_.File("home");
  fs::create_directories(dir_.File("here"));
  fs::create_directories(dir_.File("there"));
  const Identity carol = maker_.Make("Carol");
  Store here("", work());
  here.RunAs("cd " + ShellQuote(dir_.File("here")) + " &&");
  here.Env("HOME=" + ShellQuote(home) + " XDG_DATA_HOME=relative-data");
  const StoreRun imported = here.Import(carol);
  ASSERT_EQ(imported.exit_code, 0) << imported.Describe();
  EXPECT_FALSE(fs::exists(dir_.File("here/relative-data"))) << "the store went into the current "
                                                               "folder";
  EXPECT_TRUE(fs::exists(home + "/.local/share/orv-certtool/keystore"));
  Store there("", work());
  there.RunAs("cd " + ShellQuote(dir_.File("there")) + " &&");
  there.Env("HOME=" + ShellQuote(home) + " XDG_DATA_HOME=relative-data");
  EXPECT_TRUE(there.Holds({{imported.Reference(), carol}}));
}

}  // namespace
}  // namespace keystore_checks
