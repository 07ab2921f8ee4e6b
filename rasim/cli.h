// SPDX-License-Identifier: Apache-2.0
// The command line of orv-rasim.
#ifndef ORV_RASIM_CLI_H
#define ORV_RASIM_CLI_H

#include <iostream>
#include <string>
#include <vector>

namespace orv::rasim {

// RunCommandLine runs one invocation (arguments without the program name) and returns the exit
// status: 0 success, 1 failure, 2 usage error.
int RunCommandLine(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                   std::ostream& err);

// ReadPasswordSource reads a password from "env:NAME", "file:PATH" (its first line) or "stdin"
// (one line); the password itself is never taken from the command line.
bool ReadPasswordSource(const std::string& source, std::istream& in, std::string& password,
                        std::string& error);

}  // namespace orv::rasim

#endif  // ORV_RASIM_CLI_H
