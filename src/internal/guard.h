// SPDX-License-Identifier: Apache-2.0
// The one exit every public entry point goes through: whatever goes wrong inside the library
// reaches the caller as a return code, never as a C++ exception, and never as an entry in
// OpenSSL's error queue.
#ifndef TQCRYPTOLIB_INTERNAL_GUARD_H
#define TQCRYPTOLIB_INTERNAL_GUARD_H

#include <openssl/err.h>

#include <new>
#include <utility>

#include "TQCryptoLib.h"

namespace tq {

// ErrorQueueScope leaves the calling thread's OpenSSL error queue as it was when the scope
// began: the errors OpenSSL queued meanwhile are dropped, those the caller had queued stay. A
// caller that checks ERR_get_error after its own OpenSSL calls is thus not misled by a failure
// the library has already reported as a code. On an empty queue OpenSSL sets no mark, and
// popping to the mark then empties the queue, which is again how it was found.
class ErrorQueueScope {
 public:
  ErrorQueueScope() noexcept { ERR_set_mark(); }
  ~ErrorQueueScope() { ERR_pop_to_mark(); }
  ErrorQueueScope(const ErrorQueueScope&) = delete;
  ErrorQueueScope& operator=(const ErrorQueueScope&) = delete;
};

// Guarded returns what |body| returns. A std::bad_alloc becomes TQ_ERR_NO_MEMORY and any other
// exception TQ_ERR_FAILED. Entry points write their out-parameters only as their last,
// non-throwing step, so a caught exception leaves them as they were. OpenSSL's error queue is
// left as the caller had it (ErrorQueueScope).
template <typename Body>
int Guarded(Body&& body) noexcept {
  const ErrorQueueScope error_queue;
  try {
    return std::forward<Body>(body)();
  } catch (const std::bad_alloc&) {
    return TQ_ERR_NO_MEMORY;
  } catch (...) {
    return TQ_ERR_FAILED;
  }
}

}  // namespace tq

#endif  // TQCRYPTOLIB_INTERNAL_GUARD_H
