// SPDX-License-Identifier: Apache-2.0
// A small file system for the full-disk checks: a tmpfs mounted in a mount namespace of the test
// program's own, which the programs it starts share and the rest of the machine never sees.
#ifndef ORV_TESTS_KEYSTORE_SMALL_FILE_SYSTEM_H
#define ORV_TESTS_KEYSTORE_SMALL_FILE_SYSTEM_H

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/private_mounts.h"

namespace keystore_checks {

// SmallFileSystem mounts a tmpfs of |bytes| at |at| in the private namespace for as long as it
// lives; mounted() tells whether it did, error() why not.
class SmallFileSystem {
 public:
  SmallFileSystem(std::string at, unsigned long bytes) : at_(std::move(at)) {
    error_ = test_support::EnterPrivateMountNamespace();
    if (!error_.empty()) return;
    std::filesystem::create_directories(at_);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_) error_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

  long FreeBytes() const {
    struct statvfs info {};
    return statvfs(at_.c_str(), &info) == 0 ? static_cast<long>(info.f_bavail * info.f_frsize) : -1;
  }

  // FillTo writes a filler file so that |free_bytes| stay free.
  bool FillTo(long free_bytes) const {
    constexpr long kBlock = 4096;
    const long to_write = FreeBytes() - free_bytes;
    if (to_write < 0) return false;
    std::ofstream filler(at_ + "/filler", std::ios::binary | std::ios::trunc);
    const std::string block(static_cast<std::size_t>(kBlock), 'x');
    for (long written = 0; written < to_write; written += kBlock) {
      filler.write(block.data(), std::min<long>(kBlock, to_write - written));
    }
    filler.close();
    return static_cast<bool>(filler) && FreeBytes() == free_bytes;
  }
  void Empty() const { std::filesystem::remove(at_ + "/filler"); }

 private:
  std::string at_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace keystore_checks

#endif  // ORV_TESTS_KEYSTORE_SMALL_FILE_SYSTEM_H
