// SPDX-License-Identifier: Apache-2.0
// Flushing a folder, so that a name added to it, renamed in it or removed from it lasts a crash.
#ifndef ORV_BASE_SYNC_FOLDER_H
#define ORV_BASE_SYNC_FOLDER_H

#include <string>

namespace orv::base {

// SyncFolder flushes |folder| to disk. Returns 0, or the errno value of the open or the flush
// that failed.
int SyncFolder(const std::string& folder);

// SyncFolderOf flushes the folder that holds |path| ("." for a bare name).
int SyncFolderOf(const std::string& path);

// FolderOf is the folder part of |path|: "." for a bare name, "/" for a name at the root.
std::string FolderOf(const std::string& path);

}  // namespace orv::base

#endif  // ORV_BASE_SYNC_FOLDER_H
