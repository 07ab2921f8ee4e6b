// SPDX-License-Identifier: Apache-2.0
// orv-rasim cert: list an account's certificates and change what the service says of one.
#include <algorithm>
#include <optional>
#include <string>

#include "rasim/commands.h"
#include "rasim/demo.h"
#include "rasim/records.h"
#include "rasim/service.h"

namespace orv::rasim {

// Lists an account's certificates or changes the stored state of one, and prints each as a
// tab-separated line. RunCert takes an account name for list and an application ID for the other
// actions. Those look the row up first, so an unknown ID ends before a change, then apply one
// change through the store. The row is read again afterwards, so the line printed shows what was
// stored. Usage errors are reported through the context's Usage, failures through its Fail or as
// status 1.
void PrintCertificate(std::ostream& out, const CertRow& row, int64_t now) {
  out << row.apply_id << "\t" << (row.kind == CertKind::kMobile ? "mobile" : "account") << "\t"
      << StatusCode(row, now) << "\t" << row.serial << "\t" << row.cn << "\t"
      << LocalTimeText(row.not_before) << "\t" << LocalTimeText(row.not_after) << "\n";
}

int RunCert(CommandContext& context, const Arguments& parsed) {
  const std::string& action = parsed.action();
  const auto& names = parsed.positionals();
  // Only expire signs a certificate anew, so the other actions open the folder without the CA
  // keys.
  bool needs_authority = action == "expire";
  if (action == "list") {
    if (names.size() != 1) return context.Usage("cert list needs one ACCOUNT");
    auto account = NormalizeAccount(names[0]);
    if (!account) return context.Usage("an account is 1 to 32 letters and digits");
    auto state = context.OpenFolder(false);
    if (!state) return 1;
    for (const CertRow& row : state->store->CertificatesOf(*account)) {
      PrintCertificate(context.out, row, Now());
    }
    return 0;
  }
  size_t expected = action == "status" ? 2 : 1;
  if (names.size() != expected) return context.Usage("cert " + action + ": wrong arguments");
  auto state = context.OpenFolder(needs_authority);
  if (!state) return 1;
  auto row = state->store->CertificateByApplyId(names[0]);
  if (!row) return context.Fail("no certificate " + names[0]);
  Status done = Success();
  if (action == "expire") {
    auto days = ParseInteger(parsed.Get("--days-left"), -3650, 3650);
    if (!days) return context.Usage("cert expire needs --days-left N");
    int64_t not_after = Now() + *days * kDay;
    // The start moves back when needed to stay at least a day before the end. With --days-left
    // -30, a certificate that began 10 days ago gets a start 31 days ago and an end 30 days ago.
    done = ResignWithValidity(*state->store, *state->authority, *row,
                              std::min(row->not_before, not_after - kDay), not_after);
  } else if (action == "ready") {
    // The smaller time wins: a pending certificate becomes ready now, and one already ready keeps
    // its earlier time.
    done = state->store->SetReadyAt(row->apply_id, std::min(row->ready_at, Now()));
  } else if (action == "revoke" || action == "restore") {
    done = state->store->SetRevoked(row->apply_id, action == "revoke");
  } else if (action == "status") {
    std::optional<int> status;
    if (names[1] != "auto") {
      auto code = ParseInteger(names[1], 0, 999999);
      if (!code) return context.Usage("cert status needs a CODE or auto");
      status = static_cast<int>(*code);
    }
    done = state->store->SetForcedStatus(row->apply_id, status);
  } else {
    return context.Usage("unknown cert command " + action);
  }
  if (!done) return context.Fail(done.error());
  PrintCertificate(context.out, *state->store->CertificateByApplyId(row->apply_id), Now());
  return 0;
}

}  // namespace orv::rasim
