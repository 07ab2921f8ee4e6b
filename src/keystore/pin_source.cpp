// SPDX-License-Identifier: Apache-2.0
#include "keystore/pin_source.h"

#include <openssl/crypto.h>

#include <cerrno>

#include "TQCryptoLib.h"
#include "base/secret_source.h"
#include "keystore/settings.h"

namespace tq::keystore {
namespace {

int PinStatus(const orv::base::Secret& secret) {
  if (secret.fault == orv::base::SecretFault::kUnreadable) {
    // A PIN file that is there but cannot be read is a fault of the store, not a missing PIN.
    return secret.error_number == ENOENT ? TQ_KEYSTORE_UNAVAILABLE : TQ_KEYSTORE_FILE_ERROR;
  }
  if (!secret.file.empty() && !CheckPrivateFile(secret.file)) {
    return TQ_KEYSTORE_UNSAFE_FOLDER;
  }
  return secret.ok() && !secret.value.empty() ? 0 : TQ_KEYSTORE_UNAVAILABLE;
}

}  // namespace

int ReadPin(const std::string& source, std::string* pin) {
  orv::base::Secret secret = orv::base::SecretReader().Read(source);
  const int status = PinStatus(secret);
  if (status == 0) {
    *pin = secret.value;
  }
  OPENSSL_cleanse(secret.value.data(), secret.value.size());
  return status;
}

}  // namespace tq::keystore
