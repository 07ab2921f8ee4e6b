// SPDX-License-Identifier: Apache-2.0
// orv-rasim mobile: add a mobile-app certificate to an account.
#include <algorithm>
#include <string>

#include "rasim/commands.h"
#include "rasim/demo.h"
#include "rasim/service.h"

namespace orv::rasim {

// Adds a mobile certificate to an existing account and prints it. All arguments are checked before
// the folder is opened, and the account must be found before a common name is chosen and the
// certificate issued. The key handed back by IssueWithValidity is not used here.
int RunMobile(CommandContext& context, const Arguments& parsed) {
  if (parsed.action() != "add" || parsed.positionals().size() != 1) {
    return context.Usage("mobile add ACCOUNT --device CODE [--days-left N]");
  }
  auto account = NormalizeAccount(parsed.positionals()[0]);
  auto device = NormalizeAccount(parsed.Get("--device"));
  if (!account || !device || device->size() > 8) {
    return context.Usage("mobile add needs an ACCOUNT and a --device CODE of letters");
  }
  int64_t days = 365;
  if (parsed.Has("--days-left")) {
    auto parsed_days = ParseInteger(parsed.Get("--days-left"), -3650, 3650);
    if (!parsed_days) return context.Usage("--days-left needs a number of days");
    days = *parsed_days;
  }
  auto state = context.OpenFolder(true);
  if (!state) return 1;
  if (!state->store->FindAccount(*account)) return context.Fail("no account " + *account);
  int64_t now = Now();
  int64_t not_after = now + days * kDay;
  EvpPkeyPtr key;
  // The start is 365 days before the end, but no later than now. With 30 days left it began 335
  // days ago; with 730 it begins now; with -10 it began 375 days ago and has already expired.
  auto row = IssueWithValidity(*state->store, *state->authority, *account, CertKind::kMobile,
                               NextMobileCommonName(*state->store, *account, *device),
                               std::min(now, not_after - 365 * kDay), not_after, now, key);
  if (!row) return context.Fail(row.error());
  PrintCertificate(context.out, *row, now);
  return 0;
}

}  // namespace orv::rasim
