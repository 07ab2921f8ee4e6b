// SPDX-License-Identifier: Apache-2.0
#include "rasim/run_command_line.h"

#include "rasim/command_line.h"
#include "rasim/commands.h"

namespace orv::rasim {

// Turns one argument list into an exit status: ReadCommandLine either fills the line or ends the
// run with its own status, and the command's name then picks the handler, which gets paths and
// streams through one context.
int RunCommandLine(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                   std::ostream& err) {
  CommandLine line;
  if (const int done = ReadCommandLine(args, out, err, line); done != kReadCommandLine) {
    return done;
  }
  const std::string& action = line.arguments.action();
  CommandContext context{DataPaths{line.data}, in, out, err,
                         action.empty() ? line.command : line.command + " " + action};
  if (line.command == "serve") return RunServe(context, line.arguments);
  if (line.command == "account") return RunAccount(context, line.arguments);
  if (line.command == "cert") return RunCert(context, line.arguments);
  if (line.command == "mobile") return RunMobile(context, line.arguments);
  // Every name not matched above ends here, so a new command needs its own line before this one.
  return RunFault(context, line.arguments);
}

}  // namespace orv::rasim
