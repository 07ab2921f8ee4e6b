// SPDX-License-Identifier: Apache-2.0
#include "app/local_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include "base/file_descriptor.h"
#include "base/replace_file.h"
#include "base/sync_folder.h"

namespace orv::app {
namespace {

// HeldFlock keeps its descriptor, and with it the lock, until it is destroyed.
class HeldFlock : public SystemPlatform::FileLock {
 public:
  explicit HeldFlock(base::FileDescriptor fd) : fd_(std::move(fd)) {}

 private:
  base::FileDescriptor fd_;
};

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path) {
  // Refusing anything but a regular file first keeps the open from blocking on a named pipe.
  if (!RegularFileExists(path)) {
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::ostringstream content;
  // An empty file inserts nothing and sets failbit on content, which is not tested, so the result
  // is an empty string rather than no value.
  content << in.rdbuf();
  if (in.bad()) {
    return std::nullopt;
  }
  return std::move(content).str();
}

bool RegularFileExists(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file counts, while a dangling link or a
  // failed lookup gives false.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

int WriteFileAtomically(const std::string& path, const std::string& bytes) {
  if (path.empty()) {
    return ENOENT;
  }
  struct stat existing {};
  // A folder is reported as EISDIR and a device, pipe or socket as EINVAL, before anything is
  // written; a path that does not exist yet passes.
  if (::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    return S_ISDIR(existing.st_mode) ? EISDIR : EINVAL;
  }
  // Owner-only, also when it replaces an older file: the tool writes keys and PKCS#12 files.
  return base::ReplaceFile(path, bytes, 0600);
}

// Unlike WriteFileAtomically, this leaves an existing file untouched and returns EEXIST.
int WriteNewFile(const std::string& path, const std::string& bytes) {
  if (path.empty()) {
    return ENOENT;
  }
  // A unique name in the same folder takes the whole content first; link() then gives it the
  // wanted name only if that name is free, which no check-then-write could promise.
  std::string staged = path + ".new-XXXXXX";
  // mkstemp creates the file and writes the chosen name over the X's in staged, so the later steps
  // use the real name.
  base::FileDescriptor reserved(::mkstemp(staged.data()));
  if (!reserved.valid()) {
    return errno;
  }
  reserved.close();
  int error = base::ReplaceFile(staged, bytes, 0600);
  if (error == 0 && ::link(staged.c_str(), path.c_str()) != 0) {
    // Saved at once, because the unlink below may change errno. After a successful link that
    // unlink drops just the staged name, and the content stays under path.
    error = errno;
  }
  ::unlink(staged.c_str());
  // An error from this step is returned although the file already stands under path.
  if (error == 0) {
    error = base::SyncFolderOf(path);
  }
  return error;
}

int RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

std::optional<SystemPlatform::FileStamp> FileStampOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  // Seconds and nanoseconds become one number: 5 s and 20 ns give 5000000020.
  return SystemPlatform::FileStamp{
      .modified_ns = std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec,
      .size = static_cast<std::uint64_t>(info.st_size)};
}

SystemPlatform::PathKind PathKindOf(const std::string& path) {
  struct stat info {};
  // lstat looks at the link itself, so even a dangling link is reported as kLink and its name
  // counts as taken.
  if (::lstat(path.c_str(), &info) != 0) {
    // ENOENT and ENOTDIR show that nothing is there. Other errors, such as a denied search, leave
    // that open, so kOther makes MoveAside treat the name as occupied.
    return errno == ENOENT || errno == ENOTDIR ? SystemPlatform::PathKind::kNone
                                               : SystemPlatform::PathKind::kOther;
  }
  if (S_ISREG(info.st_mode)) return SystemPlatform::PathKind::kFile;
  if (S_ISLNK(info.st_mode)) return SystemPlatform::PathKind::kLink;
  if (S_ISDIR(info.st_mode)) return SystemPlatform::PathKind::kFolder;
  return SystemPlatform::PathKind::kOther;
}

int MoveAside(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  // These two errors lead to the fallback; others, such as EEXIST for a taken name, are final.
  if (errno != EINVAL && errno != ENOSYS) {
    return errno;
  }
  // A file system without the no-replace rename: a new link cannot replace anything either
  // (and names a symbolic link itself, not its target). Only a folder is renamed after a check.
  if (::link(from.c_str(), to.c_str()) == 0) {
    // Until this unlink both names refer to the same file; if it fails, both remain and the error
    // is returned.
    return ::unlink(from.c_str()) == 0 ? 0 : errno;
  }
  // Linux answers link() on a folder with EPERM, so that error alone goes on to the rename.
  if (errno != EPERM) {
    return errno;
  }
  if (PathKindOf(to) != SystemPlatform::PathKind::kNone) {
    return EEXIST;
  }
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::optional<std::vector<std::string>> FolderEntries(const std::string& folder) {
  struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  const std::unique_ptr<DIR, CloseDir> dir(::opendir(folder.c_str()));
  if (!dir) {
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    // Hidden names are kept, and the order is whatever readdir yields, unsorted.
    if (name != "." && name != "..") {
      names.push_back(name);
    }
  }
  return names;
}

std::unique_ptr<SystemPlatform::FileLock> LockFile(const std::string& path) {
  // O_NOFOLLOW makes the open fail when path is a symbolic link, and O_CLOEXEC keeps a program
  // started later from inheriting the descriptor and prolonging the lock.
  base::FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) {
    return nullptr;
  }
  int locked;
  // flock blocks until the current holder lets go; a signal can interrupt the wait, which then
  // starts again.
  do {
    locked = ::flock(fd.get(), LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    return nullptr;
  }
  return std::make_unique<HeldFlock>(std::move(fd));
}

int MakeFolders(const std::string& path) {
  if (path.empty()) {
    return ENOENT;
  }
  // The search starts at 1 to skip the root slash: "/a/b" makes "/a", then "/a/b" when no slash is
  // left and substr takes the whole path.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      return errno;
    }
    if (slash == std::string::npos) {
      break;
    }
  }
  struct stat info {};
  // EEXIST above may also mean that a file has the name, so the final path is checked to be a
  // folder.
  if (::stat(path.c_str(), &info) != 0) {
    return errno;
  }
  return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

// The platform's own state-file functions work on the local file system.
SystemPlatform::PathKind SystemPlatform::pathKind(const std::string& path) const {
  return PathKindOf(path);
}

int SystemPlatform::moveAside(const std::string& from, const std::string& to) {
  return MoveAside(from, to);
}

std::optional<std::vector<std::string>> SystemPlatform::folderEntries(
    const std::string& folder) const {
  return FolderEntries(folder);
}

std::unique_ptr<SystemPlatform::FileLock> SystemPlatform::lockFile(const std::string& path) {
  return LockFile(path);
}

}  // namespace orv::app
