// SPDX-License-Identifier: Apache-2.0
// Key IDs: references to key-store items, sealed with a password.
#ifndef TQCRYPTOLIB_INTERNAL_KEY_ID_H
#define TQCRYPTOLIB_INTERNAL_KEY_ID_H

#include <string>

#include "TQCryptoLib.h"

namespace tq {

// Application tags, kept as the labels of the key-store objects TQGenCSRWithKeyID makes: both
// halves of the generated pair, and the private-key copy whose reference becomes the key ID.
inline constexpr const char* kGeneratedPairTag = "580694";
inline constexpr const char* kKeyIdTag = "vorlindsoft";

// OpenKeyId sets |*reference| to the reference sealed in |key_id| under |password| (absent: the
// key ID is the bare reference). Returns the code of DecryptWithPasswd.
int OpenKeyId(const TQBytes& key_id, const std::string* password, TQBytes* reference);

}  // namespace tq

#endif  // TQCRYPTOLIB_INTERNAL_KEY_ID_H
