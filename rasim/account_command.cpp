// SPDX-License-Identifier: Apache-2.0
// orv-rasim account: add, list, open, close and change the password of accounts.
#include <string>

#include "rasim/commands.h"
#include "rasim/password_hash.h"
#include "rasim/password_source.h"
#include "rasim/service.h"

namespace orv::rasim {

// Runs one account action against the store in the data folder and returns the exit code. Listing
// takes its own path; the other actions first need exactly one name that normalizes to a valid
// account, and they use the normalized form from then on. Arguments and password are dealt with
// before the folder is opened, so a usage error never touches the store.
int RunAccount(CommandContext& context, const Arguments& parsed) {
  const std::string& action = parsed.action();
  const auto& names = parsed.positionals();
  if (action == "list") {
    auto state = context.OpenFolder(false);
    if (!state) return 1;
    for (const AccountRow& row : state->store->Accounts()) {
      size_t certificates = state->store->CertificatesOf(row.account).size();
      context.out << row.account << "\t" << (row.opened ? "opened" : "not-opened") << "\t"
                  << certificates << " certificate(s)\n";
    }
    return 0;
  }
  if (names.size() != 1) return context.Usage("account " + action + " needs one ACCOUNT");
  auto account = NormalizeAccount(names[0]);
  if (!account) return context.Usage("an account is 1 to 32 letters and digits");
  if (action == "add" || action == "passwd") {
    if (!parsed.Has("--pass")) return context.Usage("account " + action + " needs --pass SRC");
    std::string password;
    std::string error;
    if (!ReadPasswordSource(parsed.Get("--pass"), context.in, password, error)) {
      return context.Usage(error);
    }
    PasswordHash hash = HashPassword(password);
    // An empty hash is how HashPassword's failure shows here; stopping now keeps it out of the
    // store.
    if (hash.hash.empty()) return context.Fail("cannot hash the password");
    auto state = context.OpenFolder(false);
    if (!state) return 1;
    // --not-opened counts only for add; passwd does not look at it.
    Status done = action == "add"
                      ? state->store->AddAccount(*account, hash, !parsed.Has("--not-opened"))
                      : state->store->SetPassword(*account, hash);
    if (!done) {
      return context.Fail(action == "add" ? "cannot add " + *account + " (does it exist already?)"
                                          : done.error());
    }
    context.out << (action == "add" ? "added " : "password set for ") << *account << "\n";
    return 0;
  }
  if (action == "open" || action == "close") {
    auto state = context.OpenFolder(false);
    if (!state) return 1;
    // The comparison is the new state itself: true for open, false for close.
    if (Status done = state->store->SetOpened(*account, action == "open"); !done) {
      return context.Fail(done.error());
    }
    context.out << *account << (action == "open" ? " opened\n" : " closed\n");
    return 0;
  }
  // Reached only with one valid name; an unknown action without a name is answered by the ACCOUNT
  // message above.
  return context.Usage("unknown account command " + action);
}

}  // namespace orv::rasim
