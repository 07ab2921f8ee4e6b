// tqcrypt: the command-line front end of TQCryptoLib. `tqcrypt --help` describes the commands.
#include <sys/prctl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli_args.h"
#include "commands.h"
#include "usage.h"

int main(int argc, char** argv) {
  // The passwords and keys tqcrypt holds must not end up in a core file or be read by a tracer.
  prctl(PR_SET_DUMPABLE, 0);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
    std::fputs(tqcrypt::kUsage, stdout);
    return tqcrypt::kExitOk;
  }
  std::string error;
  const auto invocation = tqcrypt::ParseInvocation(args, tqcrypt::CommandSpecs(), &error);
  if (!invocation) {
    return tqcrypt::PrintUsageError(error);
  }
  return tqcrypt::RunCommand(*invocation);
}
