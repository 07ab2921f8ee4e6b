// SPDX-License-Identifier: Apache-2.0
// The tqcrypt commands. Each takes its parsed invocation and returns the process exit status.
#ifndef TQCRYPT_COMMANDS_H
#define TQCRYPT_COMMANDS_H

#include <vector>

#include "command_line.h"
#include "command_support.h"

namespace tqcrypt {

// CommandSpecs lists the commands and the options each accepts.
const std::vector<CommandSpec>& CommandSpecs();

// RunCommand runs a parsed invocation, reporting failures on standard error.
int RunCommand(const Invocation& invocation);

}  // namespace tqcrypt

#endif  // TQCRYPT_COMMANDS_H
