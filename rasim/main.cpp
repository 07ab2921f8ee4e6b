// SPDX-License-Identifier: Apache-2.0
// orv-rasim: a local RA service for development, demos and end-to-end tests of the tool.
#include <sys/prctl.h>

#include <iostream>
#include <string>
#include <vector>

#include "rasim/run_command_line.h"

int main(int argc, char** argv) {
  // It reads passwords and holds the CA keys: no core dumps, and no tracing by other processes
  // of the same user.
  prctl(PR_SET_DUMPABLE, 0);
  std::vector<std::string> args(argv + 1, argv + argc);
  return orv::rasim::RunCommandLine(args, std::cin, std::cout, std::cerr);
}
