// SPDX-License-Identifier: Apache-2.0
// The store's codes for failed file calls: no space where the room ran out, a file error else.
#ifndef TQCRYPTOLIB_KEYSTORE_STORE_STATUS_H
#define TQCRYPTOLIB_KEYSTORE_STORE_STATUS_H

#include <string>

namespace tq::keystore {

// FileErrorStatus is the status of a file call that failed with |error| (an errno value):
// TQ_KEYSTORE_NO_SPACE when the file system or the user's quota is full, else
// TQ_KEYSTORE_FILE_ERROR.
int FileErrorStatus(int error);

// StoreStatus refines a failure |status| of the store's own token (in |folder|, empty for
// another token): TQ_KEYSTORE_NO_SPACE when the failed call's |error| says so or the folder's
// file system is nearly full; any other status stays as it is.
int StoreStatus(int status, int error, const std::string& folder);

}  // namespace tq::keystore

#endif  // TQCRYPTOLIB_KEYSTORE_STORE_STATUS_H
