// SPDX-License-Identifier: Apache-2.0
// A PKCS#11 module loaded at run time, and a logged-in read-write session on one of its tokens.
// Both are owning, move-less handles: the module is finalised and the session logged out and
// closed when they go out of scope.
#ifndef TQCRYPTOLIB_KEYSTORE_PKCS11_MODULE_H
#define TQCRYPTOLIB_KEYSTORE_PKCS11_MODULE_H

#include <p11-kit/pkcs11.h>

#include <memory>
#include <optional>
#include <string>

namespace tq::keystore {

// StatusFromCkr maps a PKCS#11 result to a key-store status (0, or a negative TQ_KEYSTORE_ code).
int StatusFromCkr(CK_RV rv);

class Pkcs11Module {
 public:
  Pkcs11Module(const Pkcs11Module&) = delete;
  Pkcs11Module& operator=(const Pkcs11Module&) = delete;
  ~Pkcs11Module();

  // Load opens the module at |path| and initialises it, handing |parameters| (when not empty) to
  // the module in the reserved field of the initialisation arguments. Returns a status.
  static int Load(const std::string& path, const std::string& parameters,
                  std::unique_ptr<Pkcs11Module>* out);

  CK_FUNCTION_LIST* functions() const { return functions_; }

  // FindToken returns the slot whose initialised token carries |label|; with |any_state| also a
  // token that says it is not initialised (a new NSS database does, though its label is fixed).
  std::optional<CK_SLOT_ID> FindToken(const std::string& label, bool any_state = false) const;

  // TokenFlags returns the CKF_ flags of the token in |slot|, or 0.
  CK_FLAGS TokenFlags(CK_SLOT_ID slot) const;

 private:
  Pkcs11Module(void* library, CK_FUNCTION_LIST* functions)
      : library_(library), functions_(functions) {}

  void* library_;
  CK_FUNCTION_LIST* functions_;
};

class Pkcs11Session {
 public:
  Pkcs11Session(const Pkcs11Session&) = delete;
  Pkcs11Session& operator=(const Pkcs11Session&) = delete;
  ~Pkcs11Session();

  // Open opens a read-write session on |slot| and logs in as |user| with |pin|. Returns a status
  // (TQ_KEYSTORE_AUTH_FAILED for a wrong PIN).
  static int Open(const Pkcs11Module& module, CK_SLOT_ID slot, CK_USER_TYPE user,
                  const std::string& pin, std::unique_ptr<Pkcs11Session>* out);

  CK_FUNCTION_LIST* functions() const { return functions_; }
  CK_SESSION_HANDLE handle() const { return handle_; }

 private:
  Pkcs11Session(CK_FUNCTION_LIST* functions, CK_SESSION_HANDLE handle)
      : functions_(functions), handle_(handle) {}

  CK_FUNCTION_LIST* functions_;
  CK_SESSION_HANDLE handle_;
  bool logged_in_ = false;
};

}  // namespace tq::keystore

#endif  // TQCRYPTOLIB_KEYSTORE_PKCS11_MODULE_H
