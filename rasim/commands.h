// SPDX-License-Identifier: Apache-2.0
// The commands of orv-rasim, one file each: serve, account, cert, mobile and fault. Each takes
// the command line's arguments and returns the exit status: 0 success, 1 failure, 2 usage error.
#ifndef ORV_RASIM_COMMANDS_H
#define ORV_RASIM_COMMANDS_H

#include <cstdint>
#include <ostream>

#include "rasim/command_context.h"
#include "rasim/command_line.h"
#include "rasim/store.h"

namespace orv::rasim {

int RunServe(CommandContext& context, const Arguments& parsed);
int RunAccount(CommandContext& context, const Arguments& parsed);
int RunCert(CommandContext& context, const Arguments& parsed);
int RunMobile(CommandContext& context, const Arguments& parsed);
int RunFault(CommandContext& context, const Arguments& parsed);

// PrintCertificate writes the line of |row| that cert and mobile print, its status as at |now|.
void PrintCertificate(std::ostream& out, const CertRow& row, int64_t now);

}  // namespace orv::rasim

#endif  // ORV_RASIM_COMMANDS_H
