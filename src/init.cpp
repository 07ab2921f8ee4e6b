#include <openssl/provider.h>

#include <mutex>

#include "TQCryptoLib.h"

namespace {

// Keychain statuses that the library maps onto its own codes.
constexpr int kKeychainAuthFailed = -25293;
constexpr int kKeychainParamError = -50;

}  // namespace

void CryptInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    // OpenSSL 3 registers its algorithms itself; the PKCS#12 format still needs RC2-40 and the
    // PKCS#12 triple-DES derivation, which live in the legacy provider. Loading a provider
    // explicitly disables the implicit default one, so both are loaded. The providers stay
    // loaded for the life of the process.
    OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER_load(nullptr, "default");
  });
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
