// The default key store: a SoftHSM2 token whose files live in the store folder, created and
// given a random PIN on first use.
//
// A crash must never cost a stored item, but SoftHSM2's file store rewrites its files in place
// (even a login rewrites the token file). So the token files live in a generation folder
// ("tokens-XXXXXXXX") that the store's "softhsm2.conf" names, and every use works on a copy of
// it named by "softhsm2-work.conf". A use that stored something makes its copy the current
// generation by renaming that configuration over "softhsm2.conf", one atomic step; any other
// use, or one cut short, leaves only a copy that the next use removes. A store made before,
// whose configuration names "tokens", is read the same way and moves to a generation folder the
// first time something is stored.
#ifndef TQCRYPTOLIB_KEYSTORE_SOFTHSM_TOKEN_H
#define TQCRYPTOLIB_KEYSTORE_SOFTHSM_TOKEN_H

#include <string>

#include "keystore/pkcs11_module.h"
#include "keystore/settings.h"

namespace tq::keystore {

// WorkingCopy is one use's copy of the store's token files; empty when the module is not
// pointed at the store (the user named their own SoftHSM2 configuration).
class WorkingCopy {
 public:
  WorkingCopy() = default;
  WorkingCopy(const WorkingCopy&) = delete;
  WorkingCopy& operator=(const WorkingCopy&) = delete;
  // Removes the copy unless it was committed.
  ~WorkingCopy();

  // Prepare points the module at a fresh copy of the store's current token files (at an empty
  // folder for a store's first use when |may_create|). Call with the store lock held and the
  // module not loaded. TQ_KEYSTORE_NOT_FOUND when there is no store and |may_create| is false.
  int Prepare(const Settings& settings, bool may_create);

  // Commit makes the copy the store's current token files. Call after the module is finalised.
  int Commit();

 private:
  std::string store_folder_;
  std::string current_;  // the token folder "softhsm2.conf" names; empty for a first use
  std::string folder_;   // the copy
  std::string config_;   // "softhsm2-work.conf"
  bool active_ = false;
};

// StoreExists tells whether the store folder holds a store made by a first use.
bool StoreExists(const Settings& settings);

// CreateDefaultToken initialises an empty slot of |module| as the token |settings| names, with a
// random security-officer PIN (not kept) and the user PIN of the settings' PIN file, which is
// created with a random PIN when it does not exist yet. Returns a status.
int CreateDefaultToken(const Pkcs11Module& module, const Settings& settings);

}  // namespace tq::keystore

#endif  // TQCRYPTOLIB_KEYSTORE_SOFTHSM_TOKEN_H
