// PKCS#12 files: writing one from a PEM key and a Base64 certificate, and reading one back.
#ifndef TQCRYPTOLIB_INTERNAL_PKCS12_H
#define TQCRYPTOLIB_INTERNAL_PKCS12_H

#include <string>
#include <vector>

#include "TQCryptoLib.h"
#include "internal/ossl_ptr.h"

namespace tq {

// Pkcs12Password returns |password| (UTF-8) in the form that makes OpenSSL's PKCS#12 functions
// derive keys and MACs from the BMPString that widens each password byte to 00 and the byte.
// Those functions read their password as UTF-8 and convert it to UTF-16, so every byte is handed
// over as the UTF-8 encoding of the code point with that byte's value. ASCII passes unchanged.
std::string Pkcs12Password(const std::string& password);

}  // namespace tq

// dump_certs_keys_bags walks |bags| (and any nested safeContents bags) in order and appends the
// private keys to |keys|, the X.509 certificates carrying a localKeyId to |keyed_certs| and the
// other X.509 certificates to |other_certs|. Shrouded key bags are decrypted with the UTF-8
// |password| of |password_length| bytes (-1: NUL-terminated): as it is for PBES2, widened for the
// PKCS#12 schemes (tq::Pkcs12Password). Bags that do not convert, and bags of other types, are
// skipped.
// Returns TQ_OK, TQ_ERR_PKCS12_KEY_BAG when a shrouded key bag cannot be decrypted, or
// TQ_ERR_NO_CIPHER when that is because its cipher is not available.
int dump_certs_keys_bags(const STACK_OF(PKCS12_SAFEBAG) * bags, const char* password,
                         int password_length, std::vector<tq::EvpPkeyPtr>* keys,
                         std::vector<tq::X509Ptr>* keyed_certs,
                         std::vector<tq::X509Ptr>* other_certs);

// EncodeCertificate sets |*out| to the Base64 text of the DER encoding of |cert|.
// Returns TQ_OK, TQ_ERR_NO_MEMORY or TQ_ERR_BAD_DATA.
int EncodeCertificate(X509* cert, TQBytes* out);

// PKCS12ImportWithFileKey is TQPKCS12Import2 under its internal name.
int PKCS12ImportWithFileKey(const TQBytes* pfx, const std::string* pfx_password, int unused,
                            const std::string* key_password, TQBytes* key_out, TQBytes* cert_out);

#endif  // TQCRYPTOLIB_INTERNAL_PKCS12_H
