// SPDX-License-Identifier: Apache-2.0
// A store whose files cannot be read, as a user without privileges meets it: each entry of the
// store folder in turn (and the folder itself) at mode 000. Every command then fails with a
// message, and with the mode restored every identity is there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "keystore/store_checks.h"

namespace keystore_checks {
namespace {

namespace fs = std::filesystem;
using test_support::ShellQuote;

// An unprivileged user for a test run as root (the CI's case): root reads a file at mode 000.
constexpr uid_t kUnprivilegedId = 65534;

class UnreadableStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_KEYSTORE_TOOLS();
    ASSERT_TRUE(dir_.ok());
    user_work_ = dir_.File("user");
    fs::create_directory(user_work_);
    if (geteuid() == 0) {
      if (test_support::RunCommand("setpriv --version").exit_code != 0) {
        GTEST_SKIP() << "run as root without setpriv (package util-linux): no way to be a user "
                        "that mode 000 stops";
      }
      ASSERT_EQ(chmod(dir_.path().c_str(), 0711), 0);
      ASSERT_EQ(chown(user_work_.c_str(), kUnprivilegedId, kUnprivilegedId), 0);
      run_as_ = "setpriv --reuid=" + std::to_string(kUnprivilegedId) +
                " --regid=" + std::to_string(kUnprivilegedId) + " --clear-groups";
      // A build under a folder only root may enter (/root, say) cannot be run as that user.
      if (test_support::RunCommand(run_as_ + " " + ShellQuote(kTool) + " --help").exit_code != 0) {
        GTEST_SKIP() << "user " << kUnprivilegedId << " cannot run " << kTool
                     << " (a folder on its path is closed to other users)";
      }
    }
  }

  Store UserStore(const std::string& folder) const {
    Store store(folder, user_work_);
    store.RunAs(run_as_);
    return store;
  }

  test_support::TempDir dir_;
  std::string user_work_;
  std::string run_as_;
};

TEST_F(UnreadableStoreTest, EveryCommandFailsAndNothingIsLost) {
  IdentityMaker maker(user_work_);
  const Identity alice = maker.Make("Alice");
  const Identity bob = maker.Make("Bob");
  const Identity carol = maker.Make("Carol");
  const std::string seed = user_work_ + "/seed";
  const std::string folder = user_work_ + "/store";
  const Store store = UserStore(folder);
  // Made where it is used and kept aside, so that a copy put back is the same store even for one
  // that knows its own path.
  std::map<std::string, Identity> stored;
  std::string alice_reference;
  for (const Identity* identity : {&alice, &bob}) {
    const StoreRun imported = store.Import(*identity);
    ASSERT_EQ(imported.exit_code, 0) << imported.Describe();
    stored[imported.Reference()] = *identity;
    if (identity == &alice) alice_reference = imported.Reference();
  }
  ASSERT_TRUE(store.Holds(stored));
  ASSERT_EQ(::rename(folder.c_str(), seed.c_str()), 0);

  std::vector<std::string> entries = {"."};
  for (const auto& entry : fs::recursive_directory_iterator(seed)) {
    if (!entry.is_symlink()) entries.push_back(fs::relative(entry.path(), seed).string());
  }
  for (const std::string& entry : entries) {
    RemoveFolder(folder);
    ASSERT_TRUE(CopyFolder(seed, folder));
    const std::string path = folder + "/" + entry;
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), 0), 0) << path;
    const std::pair<std::string, StoreRun> runs[] = {
        {"list", store.List()},
        {"sign", store.Sign(alice_reference)},
        {"import", store.Import(carol)},
        {"duplicate import", store.Import(alice)},
    };
    for (const auto& [command, run] : runs) {
      EXPECT_EQ(run.exit_code, 1) << command << " with " << entry
                                  << " at mode 000: " << run.Describe();
      EXPECT_NE(run.err, "") << command << " with " << entry << " at mode 000: no message";
    }
    ASSERT_EQ(chmod(path.c_str(), info.st_mode & 07777), 0);
    EXPECT_TRUE(store.Holds(stored)) << "after " << entry << " was at mode 000";
  }
}

}  // namespace
}  // namespace keystore_checks
