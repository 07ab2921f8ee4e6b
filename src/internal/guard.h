// The one exit every public entry point goes through: whatever goes wrong inside the library
// reaches the caller as a return code, never as a C++ exception.
#ifndef TQCRYPTOLIB_INTERNAL_GUARD_H
#define TQCRYPTOLIB_INTERNAL_GUARD_H

#include <new>
#include <utility>

#include "TQCryptoLib.h"

namespace tq {

// Guarded returns what |body| returns. A std::bad_alloc becomes TQ_ERR_NO_MEMORY and any other
// exception TQ_ERR_FAILED. Entry points write their out-parameters only as their last,
// non-throwing step, so a caught exception leaves them as they were.
template <typename Body>
int Guarded(Body&& body) noexcept {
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
