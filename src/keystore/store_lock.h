// SPDX-License-Identifier: Apache-2.0
// The store's lock: one key store open at a time, among the threads of a process and among the
// processes that share a store folder.
#ifndef TQCRYPTOLIB_KEYSTORE_STORE_LOCK_H
#define TQCRYPTOLIB_KEYSTORE_STORE_LOCK_H

#include <mutex>
#include <string>

#include "base/file_descriptor.h"

namespace tq::keystore {

// LockStoreInProcess waits until no other thread of this process has a key store open, and
// keeps the others waiting while the lock it returns lives.
std::unique_lock<std::mutex> LockStoreInProcess();

// FileLock holds an exclusive lock on the store's lock file, so that two processes neither both
// set up the default token, nor both move an older store, nor both add one identity. It waits
// for the process that holds the lock now.
class FileLock {
 public:
  explicit FileLock(const std::string& path);
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Closing the descriptor releases the lock.
  bool held() const { return held_; }

 private:
  orv::base::FileDescriptor fd_;
  bool held_;
};

}  // namespace tq::keystore

#endif  // TQCRYPTOLIB_KEYSTORE_STORE_LOCK_H
