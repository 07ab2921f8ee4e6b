// SPDX-License-Identifier: Apache-2.0
// tqcrypt: the command-line front end of TQCryptoLib. `tqcrypt --help` describes the commands.
#include <sys/prctl.h>

#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"

int main(int argc, char** argv) {
  // The passwords and keys tqcrypt holds must not end up in a core file or be read by a tracer.
  prctl(PR_SET_DUMPABLE, 0);
  const std::vector<std::string> args(argv + 1, argv + argc);
  tqcrypt::Invocation invocation;
  const int read = tqcrypt::ReadCommandLine(args, tqcrypt::CommandSpecs(), &invocation);
  if (read != tqcrypt::kReadCommandLine) {
    return read;
  }
  return tqcrypt::RunCommand(invocation);
}
