// SPDX-License-Identifier: Apache-2.0
#include "base/file_descriptor.h"

#include <unistd.h>

#include <cerrno>

namespace orv::base {

// Closes owned descriptors once and writes whole buffers, reporting failures as errno values.
FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

// fd_ becomes -1 before the result is known, so the destructor won't close the number again, even
// after a failure.
int FileDescriptor::close() { return ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno; }

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return errno;
    }
    // Without progress the loop would never end.
    if (n == 0) {
      return EIO;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

bool IsNoSpaceError(int error) { return error == ENOSPC || error == EDQUOT; }

}  // namespace orv::base
