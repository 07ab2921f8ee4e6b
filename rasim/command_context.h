// SPDX-License-Identifier: Apache-2.0
// What every command of orv-rasim works with: its streams, its data folder and the way it
// reports a usage error or a failure.
#ifndef ORV_RASIM_COMMAND_CONTEXT_H
#define ORV_RASIM_COMMAND_CONTEXT_H

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "rasim/ca.h"
#include "rasim/data_folder.h"

namespace orv::rasim {

inline constexpr int64_t kDay = 86400;

struct CommandContext {
  DataPaths paths;
  std::istream& in;
  std::ostream& out;
  std::ostream& err;

  std::string command;  // the command words, for the pointer to their help

  // Usage reports a usage error and returns its exit status, 2.
  int Usage(const std::string& message);
  // Fail reports a failure and returns its exit status, 1.
  int Fail(const std::string& message);
  // OpenFolder opens the data folder (see OpenDataFolder), reporting a failure on |err|.
  std::optional<OpenedFolder> OpenFolder(bool with_authority);
};

// Now is the time the commands work at, in seconds since the epoch.
int64_t Now();

// ParseInteger reads |text| as a decimal integer from |low| to |high|.
std::optional<int64_t> ParseInteger(const std::string& text, int64_t low, int64_t high);

}  // namespace orv::rasim

#endif  // ORV_RASIM_COMMAND_CONTEXT_H
