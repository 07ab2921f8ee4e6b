// SPDX-License-Identifier: Apache-2.0
// One run of orv-rasim: its command line read, then the command it names.
#ifndef ORV_RASIM_RUN_COMMAND_LINE_H
#define ORV_RASIM_RUN_COMMAND_LINE_H

#include <iostream>
#include <string>
#include <vector>

namespace orv::rasim {

// RunCommandLine runs one invocation (arguments without the program name) and returns the exit
// status: 0 success, 1 failure, 2 usage error.
int RunCommandLine(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                   std::ostream& err);

}  // namespace orv::rasim

#endif  // ORV_RASIM_RUN_COMMAND_LINE_H
