// The tqcrypt commands. Each takes its parsed invocation and returns the process exit status.
#ifndef TQCRYPT_COMMANDS_H
#define TQCRYPT_COMMANDS_H

#include <vector>

#include "cli_args.h"

namespace tqcrypt {

enum ExitStatus : int {
  kExitOk = 0,
  kExitFailure = 1,
  kExitUsage = 2,
};

// CommandSpecs lists the commands and the options each accepts.
const std::vector<CommandSpec>& CommandSpecs();

// RunCommand runs a parsed invocation, reporting failures on standard error.
int RunCommand(const Invocation& invocation);

// PrintUsageError prints |message| and the usage text to standard error and returns kExitUsage.
int PrintUsageError(const std::string& message);

}  // namespace tqcrypt

#endif  // TQCRYPT_COMMANDS_H
