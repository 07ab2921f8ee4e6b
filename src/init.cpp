// SPDX-License-Identifier: Apache-2.0
#include <openssl/provider.h>

#include "TQCryptoLib.h"
#include "internal/guard.h"

namespace {

// Keychain statuses that the library maps onto its own codes.
constexpr int kKeychainAuthFailed = -25293;
constexpr int kKeychainParamError = -50;

}  // namespace

// The providers stay loaded for the life of the process; their handles are kept so that they
// stay reachable.
struct LoadedProviders {
  OSSL_PROVIDER* legacy;
  OSSL_PROVIDER* standard;
};

void CryptInit() {
  // OpenSSL 3 registers its algorithms itself; the PKCS#12 format still needs RC2-40 and the
  // PKCS#12 triple-DES derivation, which live in the legacy provider. Loading a provider
  // explicitly disables the implicit default one, so both are loaded. A function-local static is
  // initialised exactly once, also when several threads arrive together. A missing legacy
  // provider is reported where a cipher is needed, not as a queued error here.
  const tq::ErrorQueueScope error_queue;
  static const LoadedProviders providers{OSSL_PROVIDER_load(nullptr, "legacy"),
                                         OSSL_PROVIDER_load(nullptr, "default")};
  (void)providers;
}

int GetReturnCode(int status) {
  switch (status) {
    case kKeychainAuthFailed:
      return TQ_ERR_WRONG_PASSWORD;
    case kKeychainParamError:
      return TQ_ERR_INVALID_ARG;
    default:
      return status;
  }
}
