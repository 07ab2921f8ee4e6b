// SPDX-License-Identifier: Apache-2.0
#include "keystore/store_lock.h"

#include <fcntl.h>
#include <sys/file.h>

namespace tq::keystore {

// Serialises store use with one mutex shared by the whole process and an exclusive flock on a
// file.
std::unique_lock<std::mutex> LockStoreInProcess() {
  static std::mutex mutex;
  return std::unique_lock<std::mutex>(mutex);
}

// The lock attempt relies on fd_ being declared before held_.
FileLock::FileLock(const std::string& path)
    : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)),
      held_(fd_.valid() && flock(fd_.get(), LOCK_EX) == 0) {}

}  // namespace tq::keystore
