#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace tqcrypt {
namespace {

// FileDescriptor closes its descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  // Close closes the descriptor now and tells whether that worked, so write errors that only
  // show on close are not lost.
  bool Close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

// TemporaryFile owns a new temporary file: it closes the descriptor and, unless the file was
// renamed into place and kept, removes the file again.
class TemporaryFile {
 public:
  TemporaryFile(int fd, std::string path) : fd_(fd), path_(std::move(path)), created_(fd >= 0) {}
  ~TemporaryFile() {
    if (created_ && !kept_) {
      ::unlink(path_.c_str());
    }
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const { return fd_.get(); }
  bool Close() { return fd_.Close(); }
  void Keep() { kept_ = true; }

 private:
  FileDescriptor fd_;
  std::string path_;
  bool created_;
  bool kept_ = false;
};

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// SyncFolder makes the rename itself durable; the file's contents are on disk already, so a
// folder that cannot be opened for this is no failure.
void SyncFolder(const std::string& folder) {
  const FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) {
    ::fsync(dir.get());
  }
}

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

// ResolvedLink returns the file that a symbolic link at |path| names, or |path| itself, so that
// a link to a key file stays a link and the file it names is what gets replaced.
std::string ResolvedLink(const std::string& path) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
    return path;
  }
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                             &std::free);
  return resolved ? std::string(resolved.get()) : path;
}

std::string Reason(const std::string& what, const std::string& path) {
  return "cannot " + what + " '" + path + "': " + std::strerror(errno);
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

bool WriteAll(int fd, const TQBytes& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool ReadWholeFile(const std::string& path, TQBytes* out, std::string* error) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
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

bool WriteWholeFile(const std::string& requested_path, const TQBytes& data, FileMode mode,
                    std::string* error) {
  if (!CheckOutputPath(requested_path, error)) {
    return false;
  }
  const std::string path = ResolvedLink(requested_path);
  std::string temporary = path + ".XXXXXX";
  TemporaryFile file(::mkostemp(temporary.data(), O_CLOEXEC), temporary);
  if (file.fd() < 0) {
    *error = Reason("create a temporary file next to", path);
    return false;
  }
  // mkostemp makes the file 0600, which is right for keys and PKCS#12 files already.
  if (mode == FileMode::kNormal && ::fchmod(file.fd(), NormalFileMode(path)) != 0) {
    *error = Reason("set the permissions of", temporary);
    return false;
  }
  if (!WriteAll(file.fd(), data) || ::fsync(file.fd()) != 0 || !file.Close()) {
    *error = Reason("write", temporary);
    return false;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = Reason("replace", path);
    return false;
  }
  file.Keep();
  SyncFolder(FolderOf(path));
  return true;
}

bool WriteStandardOutput(const TQBytes& data, std::string* error) {
  if (!WriteAll(STDOUT_FILENO, data)) {
    *error = Reason("write", "standard output");
    return false;
  }
  return true;
}

}  // namespace tqcrypt
