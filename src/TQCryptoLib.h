// TQCryptoLib: the certificate tool's crypto library, a flat set of functions over OpenSSL 3.
//
// Conventions shared by every entry point:
// - Every function returns an int: TQ_OK (0) on success, otherwise one of the TQ_ERR_ codes
//   below (or a negative key-store status passed through).
// - Inputs are passed by pointer so that an absent argument (nullptr) is distinguishable from an
//   empty one; absent inputs have their own codes (usually TQ_ERR_INVALID_ARG).
// - Byte strings are TQBytes; texts are UTF-8 std::string.
// - Results are delivered through out-parameters, which are left untouched on failure unless a
//   function's comment says otherwise.
// - No C++ exception leaves an entry point: running out of memory is reported as
//   TQ_ERR_NO_MEMORY and any other exception as TQ_ERR_FAILED, with the out-parameters untouched.
// - The library logs nothing, shows nothing and never touches files.
#ifndef TQCRYPTOLIB_H
#define TQCRYPTOLIB_H

#include <cstdint>
#include <string>
#include <vector>

using TQBytes = std::vector<std::uint8_t>;

// Return codes. The numbers are what callers compare and what the workflows show to users.
enum : int {
  TQ_OK = 0,
  TQ_ERR_FAILED = 5001,
  TQ_ERR_NO_MEMORY = 5002,
  TQ_ERR_NO_CIPHER = 5004,
  TQ_ERR_INVALID_ARG = 5005,
  TQ_ERR_BASE64 = 5008,
  TQ_ERR_NOT_ENVELOPED = 5042,
  TQ_ERR_BAD_KEY = 5043,
  TQ_ERR_BAD_DATA = 5045,
  TQ_ERR_ENCRYPT = 5063,
  TQ_ERR_DECRYPT = 5064,
  TQ_ERR_KEY_GENERATION = 5065,
  TQ_ERR_WRONG_PASSWORD = 5071,
  TQ_ERR_PKCS12_SAFES = 5091,
  TQ_ERR_PKCS12_SAFE_CONTENTS = 5092,
  TQ_ERR_PKCS12_KEY_BAG = 5093,
  TQ_ERR_PKCS12_NO_KEY = 5094,
  TQ_ERR_PKCS12_NO_CERT = 5095,
};

// Digest types accepted by the hashing and signing operations.
enum : int {
  TQ_DIGEST_MD5 = 1,
  TQ_DIGEST_SHA1 = 2,
  TQ_DIGEST_SHA224 = 3,
  TQ_DIGEST_SHA256 = 4,
  TQ_DIGEST_SHA384 = 5,
  TQ_DIGEST_SHA512 = 6,
};

// TQErrorName returns the symbolic name of |code| ("TQ_OK", "TQ_ERR_WRONG_PASSWORD", ...), or
// "TQ_ERR_UNKNOWN" for a number outside the table (such as a key-store status).
const char* TQErrorName(int code);

// CryptInit initialises OpenSSL for the library exactly once per process (thread-safe): the
// default and legacy providers are loaded so that the PKCS#12 legacy algorithms are available.
void CryptInit();

// GetReturnCode maps a key-store status to a library code: -25293 becomes 5071, -50 becomes
// 5005, any other value is returned unchanged.
int GetReturnCode(int status);

// --- Base64 -----------------------------------------------------------------------------------

// TQBase64Encode sets |*out| to the standard Base64 text of |input| ("=" padding, one line).
// Returns TQ_ERR_INVALID_ARG when |input| is absent.
int TQBase64Encode(const TQBytes* input, TQBytes* out);

// TQBase64Decode sets |*out| to the bytes of the Base64 text |input|. Line feeds and carriage
// returns are skipped, a space reads as "+", the first "=" ends the data and a NUL ends the text.
// Returns TQ_ERR_INVALID_ARG when |input| is absent and TQ_ERR_BASE64 when it is malformed.
int TQBase64Decode(const TQBytes* input, TQBytes* out);

// --- RSA keys ---------------------------------------------------------------------------------

// TQGenerateRSAKey sets |*out| to a new RSA key (exponent 65537, |bits| bits) as PEM text of a
// PKCS#8 key encrypted under |password| (cut to 128 bytes). Returns TQ_ERR_INVALID_ARG when
// |password| is absent.
int TQGenerateRSAKey(int bits, const std::string* password, TQBytes* out);

// TQGenerateRSAKeyEX sets |*out| to the Base64 text of a new unencrypted PKCS#1 RSAPrivateKey.
int TQGenerateRSAKeyEX(int bits, TQBytes* out);

// TQGetPubKeyFromPriKey sets |*out| to the Base64 PKCS#1 RSAPublicKey of the Base64 PKCS#1
// RSAPrivateKey |private_key|.
int TQGetPubKeyFromPriKey(const TQBytes* private_key, TQBytes* out);

// --- Digests ----------------------------------------------------------------------------------

// TQHash sets |*out| to the digest of |data| (unlisted digest types mean SHA-1).
int TQHash(const TQBytes* data, int digest_type, TQBytes* out);

// TQHashData sets |*out| to the DER DigestInfo of the digest of |data| (unlisted digest types
// mean SHA-1). Returns TQ_ERR_INVALID_ARG when the DigestInfo is longer than |capacity| + 1.
int TQHashData(const TQBytes* data, int digest_type, int capacity, TQBytes* out);

// TQHashPadding sets |*out| to the DER DigestInfo around the already computed |digest|; the PEM
// |key| (read with |password|) only bounds its size.
int TQHashPadding(const TQBytes* key, const std::string* password, const TQBytes* digest,
                  int digest_type, TQBytes* out);

// --- Certificate signing requests ---------------------------------------------------------------

// TQGenCSRWithFileKey makes a new RSA key of |bits| bits and a PKCS#10 request for |subject|
// (lines of key=value) signed with |digest_type|. |*key_out| receives the key as encrypted PEM
// text under |password| (cut to 128 bytes) as soon as it exists, even if a later step fails;
// |*csr_out| receives the Base64 text of the request's DER.
int TQGenCSRWithFileKey(int bits, const std::string* password, const std::string* subject,
                        int unused, int digest_type, TQBytes* key_out, TQBytes* csr_out);

// TQGenCSR2 makes a PKCS#10 request for |subject| with the existing PEM key |key|.
int TQGenCSR2(const TQBytes* key, const std::string* password, const std::string* subject,
              int unused, int digest_type, TQBytes* csr_out);

// --- PKCS#12 ----------------------------------------------------------------------------------

// TQPKCS12Export sets |*out| to a PKCS#12 file holding the PEM |key| (read with |key_password|)
// and the Base64 |cert|, protected by |pfx_password|, in the fixed legacy layout (RC2-40
// certificate safe, 3DES key bag, 2048 iterations, SHA-1 MAC with one iteration).
int TQPKCS12Export(const TQBytes* key, const std::string* key_password, const TQBytes* cert,
                   const std::string* pfx_password, TQBytes* out);

// TQPKCS12Import2 reads the PKCS#12 bytes |pfx| with |pfx_password| and delivers its first key as
// PEM text encrypted under |key_password| and, as Base64 text, the certificate with a local key
// ID whose public key matches that key (when none matches, the first with a local key ID).
// Returns TQ_ERR_WRONG_PASSWORD when the MAC does not verify. Export, and import of a file whose
// safe or key bag uses them, return TQ_ERR_NO_CIPHER when the legacy algorithms (OpenSSL's
// legacy provider) are not available.
int TQPKCS12Import2(const TQBytes* pfx, const std::string* pfx_password, int unused,
                    const std::string* key_password, TQBytes* key_out, TQBytes* cert_out);

// --- Signatures and PKCS#7 signed data --------------------------------------------------------

// Flags bit of the SignedData operations: the content is left out of the SignedData.
enum : int { TQ_PKCS7_DETACHED = 0x4000 };

// TQPureSignEx sets |*out| to the PKCS#1 v1.5 signature (modulus length) of |data| with the PEM
// |key| read with |password| (cut to 1024 bytes) and |digest_type| (unlisted types mean SHA-256).
// When the key cannot be used as a PEM key it is tried as a key-store key ID; no key ID names an
// item yet, so that answers TQ_ERR_BAD_KEY (TQ_ERR_INVALID_ARG when |key| or |data| is absent).
int TQPureSignEx(const TQBytes* key, const std::string* password, const TQBytes* data, int flags,
                 int digest_type, TQBytes* out);

// TQComposePKCS7 sets |*out| to the Base64 text of a DER PKCS#7 SignedData (version 1, one
// digest, one certificate, one signer, no attributes) around the already made |signature| of
// |content|, with the DER certificate |cert|. TQ_PKCS7_DETACHED in |flags| leaves the content
// out. Nothing is signed or checked here. Returns TQ_ERR_BAD_DATA when |cert| is not a DER
// certificate.
int TQComposePKCS7(const TQBytes* signature, const TQBytes* cert, const TQBytes* content, int flags,
                   int digest_type, TQBytes* out);

// TQSign2 signs |content| with TQPureSignEx and wraps the signature with the Base64 certificate
// |cert| by TQComposePKCS7.
int TQSign2(const TQBytes* key, const std::string* password, const TQBytes* cert,
            const TQBytes* content, int flags, int digest_type, TQBytes* out);

// --- Certificate fields (certificate given as DER) -----------------------------------------------

int TQCertGetSerialNumber(const TQBytes* cert, std::string* out);
int TQCertGetNotBefore(const TQBytes* cert, std::string* out);
int TQCertGetNotAfter(const TQBytes* cert, std::string* out);
int TQCertGetSubject(const TQBytes* cert, std::string* out);
int TQCertGetIssuer(const TQBytes* cert, std::string* out);
int TQCertGetKeySize(const TQBytes* cert, int* out);
int TQCertGetSignatureAlgorithm(const TQBytes* cert, std::string* out);

#endif  // TQCRYPTOLIB_H
