// SPDX-License-Identifier: Apache-2.0
// 2, 4 and 8 processes importing and signing at once on one store, 20 rounds each: every
// process gets a reference for each of its identities that signs as the identity's key does, and
// afterwards the store lists and signs with every one of them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "keystore/store_checks.h"

namespace keystore_checks {
namespace {

using test_support::ShellQuote;

constexpr int kRounds = 20;

class ProcessesAtOnceTest : public testing::TestWithParam<int> {};

TEST_P(ProcessesAtOnceTest, NothingIsLost) {
  SKIP_WITHOUT_KEYSTORE_TOOLS();
  const int processes = GetParam();
  test_support::TempDir dir;
  ASSERT_TRUE(dir.ok());
  IdentityMaker maker(dir.path().string(), 8);
  const Store store(dir.File("store"), dir.path().string());
  test_support::WriteFile(store.DataFile(), std::string(kSignedText));
  std::vector<std::vector<Identity>> identities(static_cast<std::size_t>(processes));
  // Each process runs its rounds as one shell loop: import, then sign with what it printed.
  std::string together;
  for (int p = 0; p < processes; ++p) {
    std::string rounds;
    for (int r = 0; r < kRounds; ++r) {
      const Identity identity = maker.Make("P" + std::to_string(p) + "R" + std::to_string(r));
      identities[static_cast<std::size_t>(p)].push_back(identity);
      const std::string out = dir.File(identity.name);
      rounds += store.CommandLine("keystore import --in " + ShellQuote(identity.pfx_path) +
                                  " --pfx-pass env:PFX_PASS") +
                " > " + ShellQuote(out + ".ref") + " 2> " + ShellQuote(out + ".err") + "; " +
                store.CommandLine("keystore sign --id $(head -c 32 " + ShellQuote(out + ".ref") +
                                  ") --in " + ShellQuote(store.DataFile()) + " --out " +
                                  ShellQuote(out + ".sig")) +
                " 2>> " + ShellQuote(out + ".err") + "; ";
    }
    // A script file each: all the rounds on one command line pass the kernel's limit.
    const std::string script = dir.File("process" + std::to_string(p) + ".sh");
    ASSERT_TRUE(test_support::WriteFile(script, rounds + "\n"));
    together += "sh " + ShellQuote(script) + " & ";
  }
  ASSERT_EQ(test_support::RunCommand(together + "wait").exit_code, 0);

  std::map<std::string, Identity> stored;
  for (const auto& of_process : identities) {
    for (const Identity& identity : of_process) {
      const std::string out = dir.File(identity.name);
      const std::string reference = test_support::ReadFile(out + ".ref");
      const std::string errors = test_support::ReadFile(out + ".err");
      ASSERT_TRUE(IsReference(reference.substr(0, reference.find('\n'))))
          << identity.name << " was not imported: " << errors;
      EXPECT_EQ(test_support::ReadFile(out + ".sig"), identity.signature)
          << identity.name << " did not sign as its key does: " << errors;
      stored[reference.substr(0, reference.find('\n'))] = identity;
    }
  }
  EXPECT_EQ(stored.size(), static_cast<std::size_t>(processes * kRounds))
      << "two imports got one reference";
  EXPECT_TRUE(store.Holds(stored));
}

INSTANTIATE_TEST_SUITE_P(Processes, ProcessesAtOnceTest, testing::Values(2, 4, 8));

}  // namespace
}  // namespace keystore_checks
