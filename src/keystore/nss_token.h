// SPDX-License-Identifier: Apache-2.0
// The default key store: NSS's software token with its database (cert9.db, key4.db) in the store
// folder. SQLite keeps every change whole, so the token is used in place; a first use that stores
// something gives the database its user PIN, a random one kept in the store's PIN file.
#ifndef TQCRYPTOLIB_KEYSTORE_NSS_TOKEN_H
#define TQCRYPTOLIB_KEYSTORE_NSS_TOKEN_H

#include <cstddef>
#include <string>

#include "keystore/pkcs11_module.h"
#include "keystore/settings.h"

namespace tq::keystore {

// NssParameters is the initialisation text that points NSS's software token at |folder|.
std::string NssParameters(const std::string& folder);

// NssDatabaseExists tells whether |folder| holds a database a first use made.
bool NssDatabaseExists(const std::string& folder);

// CountDatabaseObjects counts the objects the database in |folder| holds, read apart from the
// module: NSS passes over rows it fails to read, so a search that came back short looks like a
// store that holds less. Returns a status.
int CountDatabaseObjects(const std::string& folder, std::size_t* count);

// MakePinFile writes a random PIN into the store's own PIN file when there is no such file yet.
// A file that exists is never replaced: the database may already be locked with its PIN.
int MakePinFile(const Settings& settings);

// SetUserPin gives the token in |slot|, whose user PIN is not set yet, the user PIN |pin| after
// a security-officer login with the empty PIN, as a new database has it.
int SetUserPin(const Pkcs11Module& module, CK_SLOT_ID slot, const std::string& pin);

}  // namespace tq::keystore

#endif  // TQCRYPTOLIB_KEYSTORE_NSS_TOKEN_H
