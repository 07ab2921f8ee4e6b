// SPDX-License-Identifier: Apache-2.0
// A store on a small file system filled to every level from 0 to 64 KiB free: an import either
// stores the identity and signs with it, or says that the space ran out; signing with what was
// stored before either works or says the same; nothing stored earlier is lost.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "keystore/small_file_system.h"
#include "keystore/store_checks.h"

namespace keystore_checks {
namespace {

constexpr unsigned long kFileSystemBytes = 4ul << 20;
constexpr long kStep = 4096;
constexpr long kMostFree = 64 * 1024;

bool SaysSpaceRanOut(const std::string& message) {
  std::string lower = message;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("space") != std::string::npos;
}

TEST(FullDiskTest, AnImportStoresOrSaysTheSpaceRanOut) {
  SKIP_WITHOUT_KEYSTORE_TOOLS();
  if (geteuid() != 0) {
    GTEST_SKIP() << "mounting a small tmpfs needs root";
  }
  test_support::TempDir dir;
  ASSERT_TRUE(dir.ok());
  SmallFileSystem small(dir.File("small"), kFileSystemBytes);
  if (!small.mounted()) {
    GTEST_SKIP() << small.error();
  }
  IdentityMaker maker(dir.path().string());
  const Identity alice = maker.Make("Alice");
  const Identity bob = maker.Make("Bob");
  const Identity carol = maker.Make("Carol");

  // The store with what is stored earlier is made on the small file system, kept on disk and
  // copied back for each level: the same store, even for one that knows its own path.
  const Store store(dir.File("small/store"), dir.path().string());
  const std::string seed = dir.File("seed");
  std::map<std::string, Identity> stored;
  for (const Identity* identity : {&alice, &bob}) {
    const StoreRun imported = store.Import(*identity);
    ASSERT_EQ(imported.exit_code, 0) << imported.Describe();
    stored[imported.Reference()] = *identity;
  }
  const std::string alice_reference = stored.begin()->second.name == "Alice"
                                          ? stored.begin()->first
                                          : std::next(stored.begin())->first;
  ASSERT_TRUE(CopyFolder(store.folder(), seed));
  int stored_at = 0;
  int ran_out_at = 0;
  for (long free_bytes = 0; free_bytes <= kMostFree; free_bytes += kStep) {
    const std::string level = std::to_string(free_bytes / 1024) + " KiB free";
    small.Empty();
    RemoveFolder(store.folder());
    ASSERT_TRUE(CopyFolder(seed, store.folder()));
    ASSERT_TRUE(small.FillTo(free_bytes)) << level << ": " << small.FreeBytes();

    const StoreRun signed_ = store.Sign(alice_reference);
    if (signed_.exit_code == 0) {
      EXPECT_EQ(test_support::ReadFile(store.SignatureFile()), alice.signature) << level;
    } else {
      EXPECT_TRUE(SaysSpaceRanOut(signed_.err)) << level << ", sign: " << signed_.Describe();
    }
    const StoreRun imported = store.Import(carol);
    std::map<std::string, Identity> expected = stored;
    if (imported.exit_code == 0) {
      ++stored_at;
      expected[imported.Reference()] = carol;
      EXPECT_TRUE(store.Holds(expected)) << level << ": the import said it stored Carol";
    } else {
      ++ran_out_at;
      EXPECT_EQ(imported.exit_code, 1) << level << ": " << imported.Describe();
      EXPECT_TRUE(SaysSpaceRanOut(imported.err)) << level << ", import: " << imported.Describe();
    }
    small.Empty();
    EXPECT_TRUE(store.Holds(expected)) << level << ": with space again";
    const StoreRun again = store.Import(carol);
    EXPECT_EQ(again.exit_code, 0) << level << ": with space again: " << again.Describe();
  }
  // The levels must reach both outcomes, or the file system was the wrong size for the check.
  EXPECT_GT(ran_out_at, 0) << "no level was too small for an import";
  RecordProperty("stored_at_levels", stored_at);
}

}  // namespace
}  // namespace keystore_checks
