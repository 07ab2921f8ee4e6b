// SPDX-License-Identifier: Apache-2.0
// PKCS#12 files: writing one from a PEM key and a Base64 certificate, and reading one back.
#ifndef TQCRYPTOLIB_INTERNAL_PKCS12_H
#define TQCRYPTOLIB_INTERNAL_PKCS12_H

#include <memory>
#include <optional>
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

// The forms a PKCS#12 password is found in. The two BMPStrings differ only for non-ASCII
// passwords. RFC 7292 (B.1) ends the BMPString in two zero bytes, so even the empty password
// is 00 00; writers of files meant to have no password key them with no bytes at all instead,
// and other readers take the empty password for that form too.
enum class Pkcs12PasswordForm {
  kWidenedBytes,  // each UTF-8 byte widened to 00 and the byte: what TQPKCS12Export writes
  kUtf16,         // the characters in UTF-16, as the standard and most other writers have it
  kNoPassword,    // no bytes at all; only the empty password is tried in this form
};

// Pkcs12PasswordIn returns the UTF-8 |password| in the form that makes OpenSSL's PKCS#12
// functions derive from the BMPString of |form|. kNoPassword has no such text (an empty one
// would be 00 00): hand those functions Pkcs12PasswordArg instead.
std::string Pkcs12PasswordIn(Pkcs12PasswordForm form, const std::string& password);

// Pkcs12PasswordArg is the password argument of OpenSSL's PKCS#12 functions for the UTF-8
// |password| in |form|: data() is a null pointer for kNoPassword, which makes them derive
// from no bytes at all.
class Pkcs12PasswordArg {
 public:
  Pkcs12PasswordArg(Pkcs12PasswordForm form, const std::string& password);
  const char* data() const { return absent_ ? nullptr : text_.c_str(); }
  int size() const { return absent_ ? 0 : static_cast<int>(text_.size()); }

 private:
  bool absent_;
  std::string text_;
};

// PasswordFormsDiffer tells whether the two forms of the UTF-8 |password| are different
// BMPStrings: not for ASCII, nor for bytes that are not UTF-8, which OpenSSL widens byte by
// byte whichever form is asked for.
bool PasswordFormsDiffer(const std::string& password);

// MacPasswordForm returns the form of the UTF-8 |password| that verifies the MAC of |p12|: the
// widened form first, so that the tool's own files open as they always did, then UTF-16 where
// that is a different BMPString, then, for the empty password, no password at all. Nothing
// when none verifies or the file has no MAC.
std::optional<Pkcs12PasswordForm> MacPasswordForm(PKCS12* p12, const std::string& password);

// UnpackSafe returns the bags of one ContentInfo of an authenticated safe: as they are for data,
// decrypted for encryptedData with the UTF-8 |password| (PBES2) or its |form| (the PKCS#12
// schemes). |*skipped| is set for any other content type. Nothing when the safe does not open.
SafeBagStackPtr UnpackSafe(PKCS7* safe, const std::string& password, Pkcs12PasswordForm form,
                           bool* skipped);

// DecryptKeyBag returns the PrivateKeyInfo of a shrouded key bag, decrypted as UnpackSafe
// decrypts a safe, or nothing when it does not decrypt.
Pkcs8PrivKeyInfoPtr DecryptKeyBag(const PKCS12_SAFEBAG* bag, const std::string& password,
                                  Pkcs12PasswordForm form);

// ReadPkcs12Identity reads the first private key of |pfx| and the certificate that belongs to
// it (its friendly name as the certificate's alias), with the UTF-8 |password| in the form that
// verifies the MAC. Returns TQ_OK, TQ_ERR_BAD_DATA when |pfx| is no PKCS#12 file,
// TQ_ERR_WRONG_PASSWORD, TQ_ERR_NO_CIPHER or a TQ_ERR_PKCS12_ code.
int ReadPkcs12Identity(const TQBytes* pfx, const std::string& password, EvpPkeyPtr* key,
                       X509Ptr* cert);

// EncryptedSafeAlgorithm and KeyBagAlgorithm return the encryption algorithm of an encrypted
// safe or a shrouded key bag, or nullptr.
const X509_ALGOR* EncryptedSafeAlgorithm(const PKCS7* safe);
const X509_ALGOR* KeyBagAlgorithm(const PKCS12_SAFEBAG* bag);

// EncryptionCipher returns the cipher that the encryption |algorithm| of a safe or key bag uses
// (fixed by a PKCS#12 or PKCS#5 v1.5 scheme, named in the parameters of PBES2), or NID_undef.
int EncryptionCipher(const X509_ALGOR* algorithm);

// MissingCipher tells whether the encryption |algorithm| of a safe or key bag needs a cipher
// that this process cannot fetch, as when OpenSSL's legacy provider (RC2, RC4, DES) is absent.
bool MissingCipher(const X509_ALGOR* algorithm);

}  // namespace tq

// dump_certs_keys_bags walks |bags| (and any nested safeContents bags) in order and appends the
// private keys to |keys|, the X.509 certificates carrying a localKeyId to |keyed_certs| and the
// other X.509 certificates to |other_certs|. Shrouded key bags are decrypted with the UTF-8
// |password| of |password_length| bytes (-1: NUL-terminated): as it is for PBES2, in |form| for
// the PKCS#12 schemes. Bags that do not convert, and bags of other types, are skipped.
// Returns TQ_OK, TQ_ERR_PKCS12_KEY_BAG when a shrouded key bag cannot be decrypted, or
// TQ_ERR_NO_CIPHER when that is because its cipher is not available.
int dump_certs_keys_bags(const STACK_OF(PKCS12_SAFEBAG) * bags, const char* password,
                         int password_length, std::vector<tq::EvpPkeyPtr>* keys,
                         std::vector<tq::X509Ptr>* keyed_certs,
                         std::vector<tq::X509Ptr>* other_certs,
                         tq::Pkcs12PasswordForm form = tq::Pkcs12PasswordForm::kWidenedBytes);

// EncodeCertificate sets |*out| to the Base64 text of the DER encoding of |cert|.
// Returns TQ_OK, TQ_ERR_NO_MEMORY or TQ_ERR_BAD_DATA.
int EncodeCertificate(X509* cert, TQBytes* out);

// PKCS12ImportWithFileKey is TQPKCS12Import2 under its internal name.
int PKCS12ImportWithFileKey(const TQBytes* pfx, const std::string* pfx_password, int unused,
                            const std::string* key_password, TQBytes* key_out, TQBytes* cert_out);

#endif  // TQCRYPTOLIB_INTERNAL_PKCS12_H
