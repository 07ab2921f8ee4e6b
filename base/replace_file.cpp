// SPDX-License-Identifier: Apache-2.0
#include "base/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

#include "base/file_descriptor.h"
#include "base/sync_folder.h"

namespace orv::base {
namespace {

// TemporaryFile is a new file beside |target|, removed again unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& target)
      : path_(target + ".XXXXXX"),
        fd_(::mkostemp(path_.data(), O_CLOEXEC)),
        created_(fd_.valid()) {}
  ~TemporaryFile() {
    if (created_ && !renamed_) {
      ::unlink(path_.c_str());
    }
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  bool created() const { return created_; }
  int fd() const { return fd_.get(); }
  int close() { return fd_.close(); }
  int renameTo(const std::string& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) {
      return errno;
    }
    renamed_ = true;
    return 0;
  }

 private:
  std::string path_;
  FileDescriptor fd_;
  bool created_;
  bool renamed_ = false;
};

// Fill gives the temporary file its mode and content and flushes both to disk.
int Fill(TemporaryFile& file, std::string_view bytes, mode_t mode) {
  if (::fchmod(file.fd(), mode) != 0) {
    return errno;
  }
  if (const int error = WriteAll(file.fd(), bytes); error != 0) {
    return error;
  }
  if (::fsync(file.fd()) != 0) {
    return errno;
  }
  return file.close();
}

// ResolvedLink returns the file a symbolic link at |path| names, or |path| itself.
std::string ResolvedLink(const std::string& path) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
    return path;
  }
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             &std::free);
  return resolved ? std::string(resolved.get()) : path;
}

}  // namespace

int ReplaceFile(const std::string& requested_path, std::string_view bytes, mode_t mode) {
  if (requested_path.empty()) {
    return ENOENT;
  }
  const std::string path = ResolvedLink(requested_path);
  TemporaryFile file(path);
  if (!file.created()) {
    return errno;
  }
  if (const int error = Fill(file, bytes, mode); error != 0) {
    return error;
  }
  if (const int error = file.renameTo(path); error != 0) {
    return error;
  }
  // A folder that cannot be flushed is no failure: the content itself is on disk already.
  SyncFolderOf(path);
  return 0;
}

}  // namespace orv::base
