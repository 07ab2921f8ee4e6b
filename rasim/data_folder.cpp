// SPDX-License-Identifier: Apache-2.0
#include "rasim/data_folder.h"

#include <utility>

namespace orv::rasim {

// Prepares the folder, then opens the database in it and, on request, the CAs, stopping at the
// first error.
Outcome<OpenedFolder> OpenDataFolder(const DataPaths& paths, bool with_authority) {
  if (Status folder = PrepareDataFolder(paths); !folder) return Failure{folder.error()};
  auto store = Store::Open(paths.database().string());
  if (!store) return Failure{store.error()};
  OpenedFolder opened{std::move(*store), std::nullopt};
  if (with_authority) {
    // The store must be open by now, since whether it was seeded decides the second argument.
    auto authority = LoadOrCreateAuthority(paths, !opened.store->Seeded());
    if (!authority) return Failure{authority.error()};
    opened.authority = std::move(*authority);
  }
  return opened;
}

}  // namespace orv::rasim
