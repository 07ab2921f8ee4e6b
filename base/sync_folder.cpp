// SPDX-License-Identifier: Apache-2.0
#include "base/sync_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_descriptor.h"

namespace orv::base {

// Opens the folder read-only, since fsync needs a descriptor, and flushes it. FolderOf works on
// the text of the path alone.
int SyncFolder(const std::string& folder) {
  const FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) {
    return errno;
  }
  return ::fsync(dir.get()) == 0 ? 0 : errno;
}

int SyncFolderOf(const std::string& path) { return SyncFolder(FolderOf(path)); }

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  // For "/a", substr would give an empty name; "/a/b" gives "/a".
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace orv::base
