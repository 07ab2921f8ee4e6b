// SPDX-License-Identifier: Apache-2.0
#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/file_descriptor.h"
#include "base/replace_file.h"

namespace tqcrypt {
namespace {

// NormalFileMode is the mode a non-secret output gets: that of the file it replaces, or what a
// plain create would give.
mode_t NormalFileMode(const std::string& path) {
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) {
    return existing.st_mode & 0777;
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Reason says what could not be done to |path| and why; |error| is an errno value.
std::string Reason(const std::string& what, const std::string& path, int error = errno) {
  return "cannot " + what + " '" + path + "': " + std::strerror(error);
}

bool ReadAll(int fd, TQBytes* out) {
  TQBytes data;
  std::uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n == 0) {
      break;
    }
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    data.insert(data.end(), buffer, buffer + n);
  }
  *out = std::move(data);
  return true;
}

std::string_view AsText(const TQBytes& data) {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

}  // namespace

bool ReadWholeFile(const std::string& path, TQBytes* out, std::string* error) {
  const orv::base::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0 || !ReadAll(fd.get(), out)) {
    *error = Reason("read", path);
    return false;
  }
  return true;
}

bool ReadStandardInput(TQBytes* out, std::string* error) {
  if (!ReadAll(STDIN_FILENO, out)) {
    *error = Reason("read", "standard input");
    return false;
  }
  return true;
}

bool CheckOutputPath(const std::string& path, std::string* error) {
  if (path.empty()) {
    *error = "cannot write to an empty file name";
    return false;
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) {
      return true;
    }
    *error = Reason("examine", path);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *error = "cannot write '" + path +
             "': " + (S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file");
    return false;
  }
  return true;
}

namespace {

// OutputIdentity names the file |path| writes: its device and inode when it exists (following
// links, as the writer does), else its folder's real path and its own name.
std::string OutputIdentity(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    return "inode " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  }
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  char* real = ::realpath(folder.c_str(), nullptr);
  if (real == nullptr) {
    return "path " + path;
  }
  std::string identity = "path " + std::string(real) + "/" + name;
  std::free(real);
  return identity;
}

}  // namespace

bool SameOutputFile(const std::string& a, const std::string& b) {
  return a == b || OutputIdentity(a) == OutputIdentity(b);
}

bool WriteWholeFile(const std::string& path, const TQBytes& data, FileMode mode,
                    std::string* error) {
  if (!CheckOutputPath(path, error)) {
    return false;
  }
  const mode_t bits = mode == FileMode::kPrivate ? 0600 : NormalFileMode(path);
  if (const int failure = orv::base::ReplaceFile(path, AsText(data), bits); failure != 0) {
    *error = Reason("write", path, failure);
    return false;
  }
  return true;
}

bool WriteStandardOutput(const TQBytes& data, std::string* error) {
  if (const int failure = orv::base::WriteAll(STDOUT_FILENO, AsText(data)); failure != 0) {
    *error = Reason("write", "standard output", failure);
    return false;
  }
  return true;
}

}  // namespace tqcrypt
