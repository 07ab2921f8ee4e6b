// SPDX-License-Identifier: Apache-2.0
// Stores made by the SoftHSM2-backed versions, in each of their layouts (made by old_store_maker
// as those versions made them), opened by the current one: every identity and key keeps its
// reference and signs, the old files go once the new store holds everything, and a first use
// that is killed or meets a failing file call at any step loses nothing: the next use finishes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <sstream>

#include "keystore/store_checks.h"

namespace keystore_checks {
namespace {

namespace fs = std::filesystem;
using test_support::ShellQuote;

#ifdef OLD_STORE_MAKER
const std::string kOldStoreMaker = OLD_STORE_MAKER;
#else
const std::string kOldStoreMaker;
#endif
const std::string kSoftHsmModule = "/usr/lib/softhsm/libsofthsm2.so";
constexpr const char* kKeyPairLabel = "request key";

// OldFiles names what an old store has in its folder and a new one must not keep.
std::vector<std::string> OldFiles(const std::string& folder) {
  std::vector<std::string> old;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name == "softhsm2.conf" || name.rfind("tokens", 0) == 0 ||
        name.rfind("softhsm2-work.conf", 0) == 0) {
      old.push_back(name);
    }
  }
  return old;
}

// EntryCount is the number of files and folders under |folder|.
std::size_t EntryCount(const std::string& folder) { return FolderSnapshot(folder).size(); }

class OldStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_KEYSTORE_TOOLS();
    if (kOldStoreMaker.empty() || access(kSoftHsmModule.c_str(), R_OK) != 0) {
      GTEST_SKIP() << "old stores need SoftHSM2 (package softhsm2) and old_store_maker";
    }
    ASSERT_TRUE(dir_.ok());
    alice_ = maker_.Make("Alice");
    bob_ = maker_.Make("Bob");
    carol_ = maker_.Make("Carol");
  }

  // MakeOldStore lays out an old store with Alice, Bob and a key pair at |folder|.
  void MakeOldStore(const std::string& layout, const std::string& folder) {
    const auto made = test_support::RunCommand(
        ShellQuote(kOldStoreMaker) + " " + layout + " " + ShellQuote(folder) + " " +
        ShellQuote(alice_.pfx_path) + " " + ShellQuote(bob_.pfx_path) + " --key-pair " +
        ShellQuote(kKeyPairLabel));
    ASSERT_EQ(made.exit_code, 0) << made.err;
    std::istringstream references(made.out);
    std::string alice, bob;
    references >> alice >> bob >> key_pair_;
    stored_ = {{alice, alice_}, {bob, bob_}};
    ASSERT_TRUE(IsReference(key_pair_)) << made.out;
  }

  // KeepsEverything tells whether the store lists and signs with Alice and Bob under their old
  // references, and lists the key pair under its own.
  testing::AssertionResult KeepsEverything(const Store& store) const {
    if (testing::AssertionResult holds = store.Holds(stored_); !holds) {
      return holds;
    }
    const auto items = ParseListing(store.List().out);
    const auto key = items.find(key_pair_);
    if (key == items.end() || key->second.kind != "key" || key->second.label != kKeyPairLabel) {
      return testing::AssertionFailure() << "the key pair " << key_pair_ << " is not listed";
    }
    return testing::AssertionSuccess();
  }

  testing::AssertionResult OldFilesGone(const std::string& folder) const {
    const std::vector<std::string> old = OldFiles(folder);
    if (old.empty()) return testing::AssertionSuccess();
    testing::AssertionResult failure = testing::AssertionFailure();
    failure << "the old store's files are still there:";
    for (const std::string& name : old) failure << " " << name;
    return failure;
  }

  test_support::TempDir dir_;
  IdentityMaker maker_{dir_.path().string()};
  Identity alice_, bob_, carol_;
  std::map<std::string, Identity> stored_;
  std::string key_pair_;
};

const char* const kLayouts[] = {"tokens", "tokens-no-config", "generation"};

TEST_F(OldStoreTest, EveryLayoutKeepsEveryReference) {
  for (const char* layout : kLayouts) {
    SCOPED_TRACE(std::string("layout ") + layout);
    for (const bool first_use_stores : {false, true}) {
      SCOPED_TRACE(first_use_stores ? "first use: import" : "first use: list");
      const std::string folder = dir_.File(std::string(layout) + (first_use_stores ? "-i" : "-l"));
      MakeOldStore(layout, folder);
      const Store store(folder, dir_.path().string());
      if (first_use_stores) {
        const StoreRun imported = store.Import(carol_);
        ASSERT_EQ(imported.exit_code, 0) << imported.Describe();
        EXPECT_TRUE(KeepsEverything(store));
        EXPECT_TRUE(store.Holds({{imported.Reference(), carol_}}));
      } else {
        EXPECT_TRUE(KeepsEverything(store));
        const StoreRun imported = store.Import(carol_);
        ASSERT_EQ(imported.exit_code, 0) << imported.Describe();
        EXPECT_TRUE(store.Holds({{imported.Reference(), carol_}}));
        EXPECT_TRUE(KeepsEverything(store));
      }
      EXPECT_TRUE(OldFilesGone(folder));
    }
  }
}

// Every call up to kEdge and from the last kEdge, kMiddle spread between: the same every run.
std::vector<int> SampledMoveCalls(int count) {
  if (EveryCall()) {
    std::vector<int> every(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) every[static_cast<std::size_t>(i)] = i + 1;
    return every;
  }
  constexpr int kEdge = 12;
  constexpr int kMiddle = 16;
  std::set<int> calls;
  for (int i = 1; i <= std::min(count, kEdge); ++i) calls.insert(i);
  for (int i = std::max(1, count - kEdge + 1); i <= count; ++i) calls.insert(i);
  const int inner = count - 2 * kEdge;
  for (int i = 1; inner > 0 && i <= kMiddle; ++i) calls.insert(kEdge + (i * inner) / (kMiddle + 1));
  return {calls.begin(), calls.end()};
}

class InterruptedMoveTest : public OldStoreTest,
                            public testing::WithParamInterface<std::tuple<std::string, Fault>> {
 protected:
  void SetUp() override {
#ifdef ORV_SANITIZED
    GTEST_SKIP() << "the fault shim runs in the normal build only";
#endif
    OldStoreTest::SetUp();
  }
};

TEST_P(InterruptedMoveTest, TheNextUseFinishesIt) {
  const auto [layout, fault] = GetParam();
  const std::string seed = dir_.File("seed");
  MakeOldStore(layout, seed);
  // The old store's token files name the seed's absolute path; the copy is made at the same
  // place the store was made, the seed moved aside.
  const std::string pristine = dir_.File("pristine");
  ASSERT_EQ(::rename(seed.c_str(), pristine.c_str()), 0);
  const auto reset = [&] {
    RemoveFolder(seed);
    ASSERT_TRUE(CopyFolder(pristine, seed));
  };
  const Store old_store(seed, dir_.path().string());
  reset();
  const std::string log = dir_.File("calls.log");
  const StoreRun counted = old_store.List(ShimSettings(fault, seed, 0, log));
  ASSERT_EQ(counted.exit_code, 0) << counted.Describe();
  std::vector<std::string> calls;
  std::istringstream lines(test_support::ReadFile(log));
  for (std::string line; std::getline(lines, line);) calls.push_back(line);
  ASSERT_FALSE(calls.empty());
  // What a move that met no fault leaves, after one more use: the same is expected after each
  // interrupted one and the use after it, with nothing of the interrupted move left over.
  ASSERT_TRUE(KeepsEverything(old_store));
  const std::size_t clean_entries = EntryCount(seed);
  const std::vector<int> sampled = SampledMoveCalls(static_cast<int>(calls.size()));
  RecordProperty("file_calls", static_cast<int>(calls.size()));
  RecordProperty("faulted_calls", static_cast<int>(sampled.size()));
  for (const int at : sampled) {
    reset();
    const std::string what = std::string(layout) + ", " + FaultName(fault) + " at call " +
                             calls[static_cast<std::size_t>(at - 1)] + " of " +
                             std::to_string(calls.size());
    const StoreRun run = old_store.List(ShimSettings(fault, seed, at, ""));
    if (run.exit_code == 0) {
      const auto items = ParseListing(run.out);
      for (const auto& [reference, identity] : stored_) {
        EXPECT_EQ(items.count(reference), 1u) << what << ": exit 0 without " << identity.name;
      }
    } else if (fault == Fault::kEio || fault == Fault::kEnospc) {
      EXPECT_EQ(run.exit_code, 1) << what << ": " << run.Describe();
      EXPECT_NE(run.err, "") << what << ": a failure without a message";
    }
    EXPECT_TRUE(KeepsEverything(old_store)) << what;
    EXPECT_TRUE(OldFilesGone(seed)) << what;
    EXPECT_EQ(EntryCount(seed), clean_entries)
        << what << ": the store holds other files than one moved without a fault";
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryLayout, InterruptedMoveTest,
                         testing::Combine(testing::Values(std::string("tokens"),
                                                          std::string("tokens-no-config"),
                                                          std::string("generation")),
                                          testing::Values(Fault::kKillBefore, Fault::kKillAfter,
                                                          Fault::kEio, Fault::kEnospc)),
                         [](const testing::TestParamInfo<std::tuple<std::string, Fault>>& info) {
                           std::string name = std::get<0>(info.param);
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name + FaultName(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace keystore_checks
