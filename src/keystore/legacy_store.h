// SPDX-License-Identifier: Apache-2.0
// The store of earlier versions: SoftHSM2 token files in the store folder, in a "tokens-XXXXXXXX"
// folder that "softhsm2.conf" names or, older still, in "tokens". The first use of the store
// moves every key and certificate into the default token under its own CKA_ID, so references
// stay valid, and removes those files only once the default token holds all of them. The files
// are read through a copy, because SoftHSM2 rewrites its files in place even when only reading;
// the originals are never written.
#ifndef TQCRYPTOLIB_KEYSTORE_LEGACY_STORE_H
#define TQCRYPTOLIB_KEYSTORE_LEGACY_STORE_H

#include <string>

#include "keystore/key_store.h"
#include "keystore/settings.h"

namespace tq::keystore {

// FindLegacyStore sets |*present| when |folder| holds an earlier version's files. Returns
// TQ_KEYSTORE_FILE_ERROR when they cannot be read.
int FindLegacyStore(const std::string& folder, bool* present);

// MoveLegacyStore copies what the earlier version's token holds into |target| (skipping what it
// holds already, so a move cut short is finished by the next one) and then removes the old files.
// A key that the old token does not hand out, or that is no RSA key, stays there with the files.
int MoveLegacyStore(const Settings& settings, KeyStore& target);

// RemoveLeftovers removes what uses cut short left in |folder|: temporary files, copies, and
// old files whose contents were already moved.
void RemoveLeftovers(const std::string& folder);

}  // namespace tq::keystore

#endif  // TQCRYPTOLIB_KEYSTORE_LEGACY_STORE_H
