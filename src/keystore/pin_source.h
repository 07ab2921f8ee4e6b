// SPDX-License-Identifier: Apache-2.0
// The token PIN, read from the source the settings name.
#ifndef TQCRYPTOLIB_KEYSTORE_PIN_SOURCE_H
#define TQCRYPTOLIB_KEYSTORE_PIN_SOURCE_H

#include <string>

namespace tq::keystore {

// ReadPin sets |*pin| from |source|: "file:PATH" (the first line of a file that only its owner
// may read) or "env:NAME" (the first line of the variable), as base/secret_source.h reads them;
// the library never reads standard input. Returns 0, TQ_KEYSTORE_UNSAFE_FOLDER for a PIN file
// others may read, TQ_KEYSTORE_FILE_ERROR for one that is there but cannot be read, or
// TQ_KEYSTORE_UNAVAILABLE when the source gives no PIN (an empty line included).
int ReadPin(const std::string& source, std::string* pin);

}  // namespace tq::keystore

#endif  // TQCRYPTOLIB_KEYSTORE_PIN_SOURCE_H
