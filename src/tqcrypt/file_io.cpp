#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

bool WriteWholeFile(const std::string& path, const TQBytes& data, FileMode mode,
                    std::string* error) {
  const mode_t create_mode = mode == FileMode::kPrivate ? 0600 : 0666;
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, create_mode));
  if (fd.get() < 0) {
    *error = Reason("create", path);
    return false;
  }
  // The creation mode does not apply to a file that already exists: narrow it before the
  // secret goes in, and only then drop the old contents.
  if (mode == FileMode::kPrivate && ::fchmod(fd.get(), 0600) != 0) {
    *error = Reason("restrict the permissions of", path);
    return false;
  }
  if (::ftruncate(fd.get(), 0) != 0 || !WriteAll(fd.get(), data) || !fd.Close()) {
    *error = Reason("write", path);
    return false;
  }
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
