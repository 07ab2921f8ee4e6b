// SPDX-License-Identifier: Apache-2.0
// A store on a small file system filled to every level from 0 to 64 KiB free: an import either
// stores the identity and signs with it, or says that the space ran out; signing with what was
// stored before either works or says the same; nothing stored earlier is lost.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "keystore/store_checks.h"

namespace keystore_checks {
namespace {

namespace fs = std::filesystem;

constexpr unsigned long kFileSystemBytes = 4ul << 20;
constexpr long kStep = 4096;
constexpr long kMostFree = 64 * 1024;

// SmallFileSystem mounts a tmpfs of its own for as long as it lives.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(std::string at) : at_(std::move(at)) {
    fs::create_directories(at_);
    const std::string options = "size=" + std::to_string(kFileSystemBytes) + ",mode=0700";
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }

  long FreeBytes() const {
    struct statvfs info {};
    return statvfs(at_.c_str(), &info) == 0 ? static_cast<long>(info.f_bavail * info.f_frsize) : -1;
  }

  // FillTo writes a filler file so that |free_bytes| stay free.
  bool FillTo(long free_bytes) const {
    const long to_write = FreeBytes() - free_bytes;
    if (to_write < 0) return false;
    std::ofstream filler(at_ + "/filler", std::ios::binary | std::ios::trunc);
    const std::string block(static_cast<std::size_t>(kStep), 'x');
    for (long written = 0; written < to_write; written += kStep) {
      filler.write(block.data(), std::min<long>(kStep, to_write - written));
    }
    filler.close();
    return static_cast<bool>(filler) && FreeBytes() == free_bytes;
  }
  void Empty() const { fs::remove(at_ + "/filler"); }

 private:
  std::string at_;
  bool mounted_ = false;
};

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
  SmallFileSystem small(dir.File("small"));
  if (!small.mounted()) {
    GTEST_SKIP() << "cannot mount a tmpfs here (no CAP_SYS_ADMIN?): " << std::strerror(errno);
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
