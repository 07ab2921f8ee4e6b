// SPDX-License-Identifier: Apache-2.0
// orv-rasim fault: make operations fail on purpose, list and clear those faults.
#include <algorithm>
#include <string>
#include <vector>

#include "rasim/commands.h"

namespace orv::rasim {

// Adds, lists and clears the faults kept in the data folder's store. RunFault opens that folder
// first, so even a usage error is reported only once the folder has opened, then branches on the
// action. An operation name must be one of kOperations before it reaches the store, and "version"
// there is the name RaService::VersionInfo asks for. A failing store call becomes the command's
// result through context.Fail.
int RunFault(CommandContext& context, const Arguments& parsed) {
  const std::string& action = parsed.action();
  const auto& names = parsed.positionals();
  static const std::vector<std::string> kOperations = {"login",     "opencertstatus", "querycert",
                                                       "applycert", "renewcert",      "fetchcert",
                                                       "upload",    "version"};
  auto known = [](const std::string& name) {
    return std::find(kOperations.begin(), kOperations.end(), name) != kOperations.end();
  };
  auto state = context.OpenFolder(false);
  if (!state) return 1;
  if (action == "list") {
    for (const FaultRow& fault : state->store->Faults()) {
      context.out << fault.operation << "\t" << fault.code << "\t" << fault.message << "\t"
                  << (fault.remaining < 0 ? std::string("until cleared")
                                          : std::to_string(fault.remaining) + " left")
                  << "\n";
    }
    return 0;
  }
  if (action == "clear") {
    if (names.size() > 1 || (names.size() == 1 && !known(names[0]))) {
      return context.Usage("fault clear [OPERATION]");
    }
    Status done = state->store->ClearFaults(names.empty() ? "" : names[0]);
    return done ? 0 : context.Fail(done.error());
  }
  if (action == "set") {
    if (names.size() != 2 || !known(names[0])) return context.Usage("fault set OPERATION CODE");
    auto code = ParseInteger(names[1], -999999, 999999);
    if (!code) return context.Usage("fault set needs a numeric CODE");
    // A negative count means no limit, and the list shows it as "until cleared". The lower bound
    // of 1 on --times keeps a given count from being mistaken for that.
    int64_t times = -1;
    if (parsed.Has("--times")) {
      auto parsed_times = ParseInteger(parsed.Get("--times"), 1, 1000000);
      if (!parsed_times) return context.Usage("--times needs a positive number");
      times = *parsed_times;
    }
    std::string message = parsed.Has("--message") ? parsed.Get("--message") : "模擬錯誤";
    // The list prints one fault per line with tabs between columns, so a tab or line break inside
    // the message would break that layout.
    for (char& c : message) {
      if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    Status done =
        state->store->SetFault(FaultRow{names[0], static_cast<int>(*code), message, times});
    return done ? 0 : context.Fail(done.error());
  }
  return context.Usage("unknown fault command " + action);
}

}  // namespace orv::rasim
