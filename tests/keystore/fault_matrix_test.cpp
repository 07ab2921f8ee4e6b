// SPDX-License-Identifier: Apache-2.0
// The fault matrix: one use of the store (a first use, an import, a duplicate import, a sign, a
// list, a key pair with its request) has one of its file calls in the store folder failed (EIO,
// ENOSPC) or is killed before or after it, through the fault shim. Afterwards every identity
// stored before is listed and signs, a use that exited 0 did what it said, one that did not said
// why and left nothing half made, the next import works, and the store holds no more files than
// the same store that met no fault.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

#include "keystore/store_checks.h"

namespace keystore_checks {
namespace {

using test_support::Lines;
using test_support::ReadFile;
using test_support::ShellQuote;

// The label the library gives the key pair gen-csr makes: the default key password.
constexpr const char* kGeneratedPairLabel = "580694";

enum class Use { kFirstUse, kImport, kDuplicateImport, kSign, kList, kGenCsr };

const char* UseName(Use use) {
  switch (use) {
    case Use::kFirstUse:
      return "FirstUse";
    case Use::kImport:
      return "Import";
    case Use::kDuplicateImport:
      return "DuplicateImport";
    case Use::kSign:
      return "Sign";
    case Use::kList:
      return "List";
    case Use::kGenCsr:
      return "GenCsr";
  }
  return "";
}

void PrintTo(Use use, std::ostream* out) { *out << UseName(use); }

// SampledCalls picks the calls to act on (see EveryCall), the same every run: every one of the
// first kHead calls (opening the store, and most of a short use), the last kTail (where a store
// commits), and kMiddle spread evenly between.
std::vector<int> SampledCalls(int count) {
  if (EveryCall()) {
    std::vector<int> every(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) every[static_cast<std::size_t>(i)] = i + 1;
    return every;
  }
  constexpr int kHead = 48;
  constexpr int kTail = 16;
  constexpr int kMiddle = 16;
  std::set<int> calls;
  for (int i = 1; i <= std::min(count, kHead); ++i) calls.insert(i);
  for (int i = std::max(1, count - kTail + 1); i <= count; ++i) calls.insert(i);
  const int inner = count - kHead - kTail;
  for (int i = 1; inner > 0 && i <= kMiddle; ++i) {
    calls.insert(kHead + (i * inner) / (kMiddle + 1));
  }
  return {calls.begin(), calls.end()};
}

int FileCount(const std::string& folder) {
  int count = 0;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    ++count;
  }
  return count;
}

class FaultMatrixTest : public testing::TestWithParam<std::tuple<Use, Fault>> {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_KEYSTORE_TOOLS();
#ifndef ORV_FAULT_SHIM
    GTEST_SKIP() << "the fault shim is not built";
#endif
#ifdef ORV_SANITIZED
    GTEST_SKIP() << "the fault matrix runs in the normal build: a sanitizer's runtime and the "
                    "shim both stand in front of libc, and a kill leaves the sanitizer's report "
                    "half written";
#endif
    ASSERT_TRUE(dir_.ok());
    seed_ = dir_.File("seed");
    alice_ = maker_.Make("Alice");
    bob_ = maker_.Make("Bob");
    carol_ = maker_.Make("Carol");
    if (use() != Use::kFirstUse) {
      // Made where it is used and kept aside, so that a copy put back is the same store even
      // for one that knows its own path.
      for (const Identity* identity : {&alice_, &bob_}) {
        const StoreRun imported = store_.Import(*identity);
        ASSERT_EQ(imported.exit_code, 0) << imported.Describe();
        stored_[imported.Reference()] = *identity;
        references_[identity->name] = imported.Reference();
      }
      ASSERT_EQ(::rename(store_.folder().c_str(), seed_.c_str()), 0);
    }
  }

  Use use() const { return std::get<0>(GetParam()); }
  Fault fault() const { return std::get<1>(GetParam()); }

  void ResetStore() {
    RemoveFolder(store_.folder());
    if (use() != Use::kFirstUse) {
      ASSERT_TRUE(CopyFolder(seed_, store_.folder()));
    }
  }

  // TheUse runs the use under test with the given shim settings.
  StoreRun TheUse(const std::string& shim) {
    switch (use()) {
      case Use::kFirstUse:
      case Use::kImport:
        return store_.Import(carol_, shim);
      case Use::kDuplicateImport:
        return store_.Import(alice_, shim);
      case Use::kSign:
        return store_.Sign(references_["Alice"], shim);
      case Use::kList:
        return store_.List(shim);
      case Use::kGenCsr:
        std::filesystem::remove(CsrFile());
        return store_.Run(
            "keystore gen-csr --bits 2048 --subject CN=Dave --pass env:PFX_PASS "
            "--csr-out " +
                ShellQuote(CsrFile()),
            shim);
    }
    return {};
  }

  // DidWhatItSaid checks what a use that exited 0 claims.
  testing::AssertionResult DidWhatItSaid(const StoreRun& run) {
    switch (use()) {
      case Use::kFirstUse:
      case Use::kImport: {
        if (!IsReference(run.Reference())) {
          return testing::AssertionFailure() << "the import printed no reference: " << run.out;
        }
        return store_.Holds({{run.Reference(), carol_}});
      }
      case Use::kDuplicateImport:
        if (run.Reference() != references_["Alice"]) {
          return testing::AssertionFailure() << "the duplicate import printed " << run.Reference()
                                             << ", not " << references_["Alice"];
        }
        return testing::AssertionSuccess();
      case Use::kSign:
        if (ReadFile(store_.SignatureFile()) != alice_.signature) {
          return testing::AssertionFailure() << "exit 0 without the signature";
        }
        return testing::AssertionSuccess();
      case Use::kList: {
        const auto items = ParseListing(run.out);
        for (const auto& [reference, identity] : stored_) {
          if (items.count(reference) == 0) {
            return testing::AssertionFailure()
                   << "exit 0, but " << identity.name << " is not listed:\n"
                   << run.out;
          }
        }
        return testing::AssertionSuccess();
      }
      case Use::kGenCsr: {
        if (!IsReference(run.Reference())) {
          return testing::AssertionFailure() << "gen-csr printed no reference: " << run.out;
        }
        const auto verified =
            test_support::RunCommand("openssl base64 -d -A -in " + ShellQuote(CsrFile()) +
                                     " | openssl req -inform der -noout -verify");
        if (verified.exit_code != 0) {
          return testing::AssertionFailure() << "gen-csr wrote no valid request: " << verified.err;
        }
        if (const int keys = NewItemsOfKind("key"); keys != 2) {
          return testing::AssertionFailure() << "gen-csr stored " << keys << " keys, not 2";
        }
        return testing::AssertionSuccess();
      }
    }
    return testing::AssertionSuccess();
  }

  std::string CsrFile() const { return dir_.File("request.b64"); }

  // NewItems lists what the store holds beyond what was stored before the use.
  std::map<std::string, Listed> NewItems() const {
    std::map<std::string, Listed> items = ParseListing(store_.List().out);
    for (const auto& [reference, identity] : stored_) items.erase(reference);
    return items;
  }

  int NewItemsOfKind(const std::string& kind) const {
    int count = 0;
    for (const auto& [reference, item] : NewItems()) count += item.kind == kind ? 1 : 0;
    return count;
  }

  static bool KeepsThePair(const std::map<std::string, Listed>& items) {
    for (const auto& [reference, item] : items) {
      if (item.label == kGeneratedPairLabel) return true;
    }
    return false;
  }

  // NothingHalfMade checks that a use that did not exit 0 left no part of what it would have
  // stored: an import Carol as a whole identity or nothing, gen-csr at most the pair it made and
  // its copy, the other uses nothing.
  testing::AssertionResult NothingHalfMade() const {
    const std::map<std::string, Listed> items = NewItems();
    std::string listed;
    for (const auto& [reference, item] : items) {
      listed += " " + reference + " " + item.kind + " '" + item.label + "';";
    }
    bool whole = items.empty();
    switch (use()) {
      case Use::kFirstUse:
      case Use::kImport:
        whole = items.empty() || (items.size() == 1 && items.begin()->second.kind == "identity" &&
                                  items.begin()->second.label == carol_.name);
        break;
      case Use::kGenCsr:
        // The library keeps the pair it made, under the default key password's label, whatever
        // happens next; only the copy its key ID names must not come without it.
        whole = items.size() <= 2 && NewItemsOfKind("key") == static_cast<int>(items.size()) &&
                (items.empty() || KeepsThePair(items));
        break;
      default:
        break;
    }
    if (whole) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "a use that did not finish left" << listed;
  }

  // NextImportWorks imports Carol (again, for the imports): it stores her, under the reference
  // the use printed when that use exited 0.
  testing::AssertionResult NextImportWorks(const StoreRun& run) {
    const StoreRun again = store_.Import(carol_);
    if (again.exit_code != 0) {
      return testing::AssertionFailure() << "the next import fails: " << again.Describe();
    }
    const bool use_imported_carol = use() == Use::kFirstUse || use() == Use::kImport;
    if (use_imported_carol && run.exit_code == 0 && again.Reference() != run.Reference()) {
      return testing::AssertionFailure() << "the next import of the same identity gives "
                                         << again.Reference() << ", not " << run.Reference();
    }
    std::map<std::string, Identity> expected = stored_;
    expected[again.Reference()] = carol_;
    return store_.Holds(expected);
  }

  // Check runs every check after one use; |what| names the case in every message.
  void Check(const StoreRun& run, const std::string& what, int clean_file_count) {
    if (run.exit_code == 0) {
      EXPECT_TRUE(DidWhatItSaid(run)) << what;
    } else if (fault() == Fault::kEio || fault() == Fault::kEnospc) {
      EXPECT_EQ(run.exit_code, 1) << what << ": " << run.Describe();
      EXPECT_NE(run.err, "") << what << ": a failure without a message";
    }
    EXPECT_TRUE(store_.Holds(stored_)) << what << ": something stored before is lost";
    EXPECT_TRUE(NextImportWorks(run)) << what;
    EXPECT_EQ(FileCount(store_.folder()), clean_file_count)
        << what << ": the store holds other files than one that met no fault";
  }

  // ForEachFaultedCall counts the use's file calls in a run without a fault, then runs the use
  // with the fault at each sampled call, on a fresh copy of the store, and hands |check| the run,
  // a description for messages and the file count of the store that met no fault.
  void ForEachFaultedCall(
      const std::function<void(const StoreRun&, const std::string&, int)>& check) {
    ResetStore();
    const std::string log = dir_.File("calls.log");
    std::filesystem::remove(log);
    const StoreRun counted = TheUse(ShimSettings(fault(), store_.folder(), 0, log));
    ASSERT_EQ(counted.exit_code, 0) << counted.Describe();
    ASSERT_TRUE(NextImportWorks(counted));
    const int clean_file_count = FileCount(store_.folder());
    const std::vector<std::string> calls = Lines(ReadFile(log));
    if (calls.empty()) {
      GTEST_SKIP() << UseName(use()) << " makes no file call in the store that this fault meets";
    }
    const std::vector<int> sampled = SampledCalls(static_cast<int>(calls.size()));
    RecordProperty("file_calls", static_cast<int>(calls.size()));
    RecordProperty("faulted_calls", static_cast<int>(sampled.size()));
    for (const int at : sampled) {
      ResetStore();
      const StoreRun run = TheUse(ShimSettings(fault(), store_.folder(), at, ""));
      const std::string what = std::string(UseName(use())) + ", " + FaultName(fault()) +
                               " at call " + calls[static_cast<std::size_t>(at - 1)] + " of " +
                               std::to_string(calls.size());
      check(run, what, clean_file_count);
      if (HasFatalFailure()) return;
    }
  }

  test_support::TempDir dir_;
  IdentityMaker maker_{dir_.path().string()};
  Store store_{dir_.File("store"), dir_.path().string()};
  std::string seed_;
  Identity alice_, bob_, carol_;
  std::map<std::string, Identity> stored_;
  std::map<std::string, std::string> references_;
};

TEST_P(FaultMatrixTest, LosesNothingAndSaysWhatItDid) {
  ForEachFaultedCall([&](const StoreRun& run, const std::string& what, int clean_file_count) {
    Check(run, what, clean_file_count);
  });
}

std::string CaseName(const testing::TestParamInfo<std::tuple<Use, Fault>>& info) {
  return std::string(UseName(std::get<0>(info.param))) + FaultName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(EveryUse, FaultMatrixTest,
                         testing::Combine(testing::Values(Use::kFirstUse, Use::kImport,
                                                          Use::kDuplicateImport, Use::kSign,
                                                          Use::kList, Use::kGenCsr),
                                          testing::Values(Fault::kEio, Fault::kEnospc,
                                                          Fault::kKillBefore, Fault::kKillAfter)),
                         CaseName);

// A fixture of its own, so that a store that keeps half an item on a cut-short use still has the
// other checks running.
class HalfMadeTest : public FaultMatrixTest {};

TEST_P(HalfMadeTest, LeavesNothingHalfMade) {
  ForEachFaultedCall([&](const StoreRun& run, const std::string& what, int) {
    if (run.exit_code != 0) {
      EXPECT_TRUE(NothingHalfMade()) << what;
    }
  });
}

INSTANTIATE_TEST_SUITE_P(FailedImports, HalfMadeTest,
                         testing::Combine(testing::Values(Use::kFirstUse, Use::kImport),
                                          testing::Values(Fault::kEio, Fault::kEnospc)),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(UsesThatStoreNothing, HalfMadeTest,
                         testing::Combine(testing::Values(Use::kDuplicateImport, Use::kSign,
                                                          Use::kList),
                                          testing::Values(Fault::kEio, Fault::kEnospc,
                                                          Fault::kKillBefore, Fault::kKillAfter)),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(CutShortImports, HalfMadeTest,
                         testing::Combine(testing::Values(Use::kFirstUse, Use::kImport),
                                          testing::Values(Fault::kKillBefore, Fault::kKillAfter)),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(CutShortGenCsr, HalfMadeTest,
                         testing::Combine(testing::Values(Use::kGenCsr),
                                          testing::Values(Fault::kEio, Fault::kEnospc,
                                                          Fault::kKillBefore, Fault::kKillAfter)),
                         CaseName);

}  // namespace
}  // namespace keystore_checks
