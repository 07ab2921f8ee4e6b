// SPDX-License-Identifier: Apache-2.0
// A mount namespace of the test program's own, for the tests that mount something (a small
// file system, a read-only folder) to make a write fail as it does on a user's machine.
#ifndef ORV_TESTS_SUPPORT_PRIVATE_MOUNTS_H
#define ORV_TESTS_SUPPORT_PRIVATE_MOUNTS_H

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace test_support {

// EnterPrivateMountNamespace moves the test program, once, into a mount namespace of its own
// whose mounts do not propagate back: what a test mounts there, the programs it starts see and
// the rest of the machine does not. Returns an empty text, or why it cannot (it needs root).
inline std::string EnterPrivateMountNamespace() {
  static const std::string error = [] {
    if (::unshare(CLONE_NEWNS) != 0) {
      return std::string("no mount namespace of its own (needs root): ") + std::strerror(errno);
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("the mounts cannot be made private: ") + std::strerror(errno);
    }
    return std::string();
  }();
  return error;
}

}  // namespace test_support

#endif  // ORV_TESTS_SUPPORT_PRIVATE_MOUNTS_H
