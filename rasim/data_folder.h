// SPDX-License-Identifier: Apache-2.0
// The opening of orv-rasim's data folder, shared by serve and the admin commands.
#ifndef ORV_RASIM_DATA_FOLDER_H
#define ORV_RASIM_DATA_FOLDER_H

#include <memory>
#include <optional>

#include "rasim/ca.h"
#include "rasim/outcome.h"
#include "rasim/store.h"

namespace orv::rasim {

// OpenedFolder is what a command works on: the database, and the CAs when it asked for them.
struct OpenedFolder {
  std::unique_ptr<Store> store;
  std::optional<Authority> authority;
};

// OpenDataFolder prepares the folder of |paths| and opens its database; with |with_authority| it
// also loads the CAs, creating them if nothing was issued yet (a new folder). The error is the
// text the command reports.
Outcome<OpenedFolder> OpenDataFolder(const DataPaths& paths, bool with_authority);

}  // namespace orv::rasim

#endif  // ORV_RASIM_DATA_FOLDER_H
