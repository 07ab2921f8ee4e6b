// SPDX-License-Identifier: Apache-2.0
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

#include <cstddef>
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

// TQErrorName returns the symbolic name of |code| ("TQ_OK", "TQ_ERR_WRONG_PASSWORD",
// "TQ_KEYSTORE_NO_SPACE", ...), or "TQ_ERR_UNKNOWN" for a number outside the tables.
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

// --- Certificate request assembly from an external signature -----------------------------------

// DER length fields in the definite form: one byte up to 127, 0x81 and one byte up to 255, 0x82
// and two bytes up to 65535; longer fields are not supported.

// GetASN1LengthSize returns how many bytes the length field at |field| occupies.
int GetASN1LengthSize(const std::uint8_t* field);

// GetASN1Length returns the value of the length field at |field|; 0 for fields of more than two
// length bytes.
int GetASN1Length(const std::uint8_t* field);

// SetASN1Length writes the length field of |length| at |out| (at most 3 bytes); nothing for
// lengths above 65535.
void SetASN1Length(int length, std::uint8_t* out);

// GetCSRSignedData sets |*out| to the DER CertificationRequestInfo (version 0, subject C=TW, no
// attributes) around the DER RSAPublicKey |public_key|, to be signed elsewhere with MD5.
int GetCSRSignedData(const TQBytes* public_key, TQBytes* out);

// ComposeCSR sets |*out| to the Base64 text of the DER CertificationRequest joining
// |request_info| and its md5WithRSAEncryption |signature|, both inserted unchanged.
int ComposeCSR(const TQBytes* request_info, const TQBytes* signature, TQBytes* out);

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
// When the key cannot be used as a PEM key it is tried as a key-store key ID (PureSignWithKeyID),
// whose answer is final (TQ_ERR_INVALID_ARG when |key| or |data| is absent).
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

// TQSignEx signs |content| with TQPureSignEx and wraps the signature with the certificate of the
// key-store identity that the key ID |key| names (TQGetCertificateEx).
int TQSignEx(const TQBytes* key, const std::string* password, const TQBytes* content, int flags,
             int digest_type, TQBytes* out);

// TQSign is TQSignEx without a password and with SHA-1.
int TQSign(const TQBytes* key, const TQBytes* content, int flags, TQBytes* out);

// --- Certificate fields (certificate given as DER) -----------------------------------------------

int TQCertGetSerialNumber(const TQBytes* cert, std::string* out);
int TQCertGetNotBefore(const TQBytes* cert, std::string* out);
int TQCertGetNotAfter(const TQBytes* cert, std::string* out);
int TQCertGetSubject(const TQBytes* cert, std::string* out);
int TQCertGetIssuer(const TQBytes* cert, std::string* out);
int TQCertGetKeySize(const TQBytes* cert, int* out);
int TQCertGetSignatureAlgorithm(const TQBytes* cert, std::string* out);

// --- Enveloped data and symmetric helpers ----------------------------------------------------

// Content ciphers of TQCertEncrypt; any other value means AES-128-CBC.
enum : int {
  TQ_CIPHER_DES_EDE_CBC = 1,
  TQ_CIPHER_DES_EDE3_CBC = 2,
  TQ_CIPHER_AES_128_CBC = 5,
  TQ_CIPHER_AES_192_CBC = 6,
  TQ_CIPHER_AES_256_CBC = 7,
};

// TQCertEncrypt sets |*out| to the Base64 text of a DER PKCS#7 EnvelopedData of |data| for the
// DER certificate |cert|, with |cipher_type| as content cipher.
int TQCertEncrypt(const TQBytes* cert, const TQBytes* data, int cipher_type, TQBytes* out);

// TQCertDecrypt opens the Base64 EnvelopedData |envelope| with the PEM |key| read with
// |password|. The DER certificate |cert| may be absent or unreadable; without it the key is
// tried on every recipient.
int TQCertDecrypt(const TQBytes* key, const std::string* password, const TQBytes* cert,
                  const TQBytes* envelope, int unused, TQBytes* out);

// RSA with PKCS#1 v1.5 padding on short byte strings (at most the modulus length less 11 bytes
// in), with the keys in the library's encodings: Base64 PKCS#1 RSAPublicKey, Base64 PKCS#1
// RSAPrivateKey, Base64 SubjectPublicKeyInfo, or encrypted PEM text with its password.
int TQRSAPubKeyEncrypt(const TQBytes* public_key, const TQBytes* data, int unused, TQBytes* out);
int TQRSAPriKeyDecrypt(const TQBytes* private_key, const TQBytes* data, int unused, TQBytes* out);
int TQpublicKey_encrypt(const TQBytes* public_key, const TQBytes* data, int unused, TQBytes* out);
int TQprivateKey_decrypt(const TQBytes* key, const std::string* password, const TQBytes* data,
                         int unused, TQBytes* out);
int TQprivateKey_encrypt(const TQBytes* key, const std::string* password, const TQBytes* data,
                         int unused, TQBytes* out);

// AES in CBC mode with PKCS#7 padding over the library's own cipher: a 16-, 24- or 32-byte key
// and a 16-byte IV.
int TQaes_cbc_encrypt(const TQBytes* key, const TQBytes* iv, const TQBytes* data, int unused,
                      TQBytes* out);
int TQaes_cbc_decrypt(const TQBytes* key, const TQBytes* iv, const TQBytes* data, int unused,
                      TQBytes* out);

// TQPKCS5_PBKDF2_gen_keyiv fills |*key| and then |*iv|, each to its current size, with
// PBKDF2-HMAC-SHA1 of |password| (UTF-8) and |salt| over |iterations| rounds.
int TQPKCS5_PBKDF2_gen_keyiv(const std::string* password, const TQBytes* salt,
                             std::int32_t iterations, TQBytes* key, TQBytes* iv);

// --- Rijndael block cipher and padding -------------------------------------------------------

// The library's own Rijndael. The functions below share one cipher state per process; they are
// safe to call from several threads, but the chain of one caller is only meaningful while no
// other caller installs a key in between.

// The block size of AES_Encrypt, AES_Decrypt, AddPadding and RemovePadding.
constexpr int blocklen = 16;

// Chaining modes of RijEncrypt, RijDecrypt, AES_Encrypt and AES_Decrypt; any other value is ECB.
enum : int { TQ_MODE_ECB = 0, TQ_MODE_CBC = 1, TQ_MODE_CFB = 2 };

// Flags bit of the padding and AES functions: PKCS#7 block padding on.
enum : int { TQ_PADDING = 1 };

// MakeKey installs |key| (|key_length| 16, 24 or 32 bytes) and the first |block_size| bytes of
// |chain| as IV, for blocks of |block_size| (16, 24 or 32) bytes. Returns TQ_ERR_INVALID_ARG for
// other sizes or an absent key or chain, and leaves the state as it was. Until the first MakeKey
// the functions below do nothing and the getters answer 0.
int MakeKey(const std::uint8_t* key, const std::uint8_t* chain, int key_length, int block_size);

// EncryptBlock and DecryptBlock run one block of the current block size.
void EncryptBlock(const std::uint8_t* in, std::uint8_t* out);
void DecryptBlock(const std::uint8_t* in, std::uint8_t* out);

// RijEncrypt and RijDecrypt run the whole blocks of |length| bytes in |mode|; bytes after the
// last whole block are neither read nor written. The chain carries over between calls.
void RijEncrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t length, int mode);
void RijDecrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t length, int mode);

// ResetChain rewinds the chain to the IV of the last MakeKey.
void ResetChain();

int GetKeyLength();
int GetBlockSize();
int GetRounds();

// Xor XORs one block of the current block size of |in| into |buffer|.
void Xor(std::uint8_t* buffer, const std::uint8_t* in);

// AddPadding sets |*out| to |data| with PKCS#7 padding to 16 bytes when |flags| has TQ_PADDING,
// else to a copy. RemovePadding undoes it; TQ_ERR_BAD_DATA for empty data, a length that is not
// a multiple of 16, and with TQ_PADDING for broken padding.
int AddPadding(const TQBytes* data, int flags, TQBytes* out);
int RemovePadding(const TQBytes* data, int flags, TQBytes* out);

// AES_Encrypt and AES_Decrypt install |key| (16, 24 or 32 bytes) and the first 16 bytes of |iv|
// and run |data| in |mode|, padded as |flags| says. TQ_ERR_INVALID_ARG for another key length
// or an IV shorter than 16 bytes; TQ_ERR_BAD_DATA from AES_Encrypt without TQ_PADDING for data
// that is not a multiple of 16 bytes (nothing is left unenciphered), from AES_Decrypt for empty
// data, a length that is not a multiple of 16 or as RemovePadding gives it.
int AES_Encrypt(const TQBytes* key, const TQBytes* iv, const TQBytes* data, int flags, int mode,
                TQBytes* out);
int AES_Decrypt(const TQBytes* key, const TQBytes* iv, const TQBytes* data, int flags, int mode,
                TQBytes* out);

// --- Password sealing and key-store keys -----------------------------------------------------

// AESEncrypt and AESDecrypt: AES_Encrypt and AES_Decrypt with a zero IV, padding on and CBC.
int AESEncrypt(const TQBytes* key, const TQBytes* data, TQBytes* out);
int AESDecrypt(const TQBytes* key, const TQBytes* data, TQBytes* out);

// EncryptWithPasswd seals |data| under |password| (AES-128-CBC, key MD5 of the UTF-8 password
// cut to 1024 bytes, zero IV); DecryptWithPasswd opens it. Without a password the data is
// copied unchanged.
int EncryptWithPasswd(const std::string* password, const TQBytes* data, TQBytes* out);
int DecryptWithPasswd(const std::string* password, const TQBytes* data, TQBytes* out);

// Key-store statuses. GetReturnCode turns the authentication failure into 5071 and the parameter
// error into 5005; the others reach the caller unchanged.
enum : int {
  TQ_KEYSTORE_PARAM = -50,              // an argument the key store cannot use
  TQ_KEYSTORE_AUTH_FAILED = -25293,     // wrong token PIN or PKCS#12 password
  TQ_KEYSTORE_DUPLICATE = -25299,       // the identity is already in the key store
  TQ_KEYSTORE_UNAVAILABLE = -26001,     // the PKCS#11 module, its token or the PIN is not reachable
  TQ_KEYSTORE_UNSAFE_FOLDER = -26002,   // the store folder or PIN file is open to other users
  TQ_KEYSTORE_NOT_FOUND = -26003,       // the reference names no item
  TQ_KEYSTORE_NOT_EXPORTABLE = -26004,  // the token refuses to hand out the key
  TQ_KEYSTORE_BAD_PKCS12 = -26005,      // the PKCS#12 bytes cannot be read
  TQ_KEYSTORE_FAILED = -26006,          // any other failure of the token
  TQ_KEYSTORE_NO_SPACE = -26007,        // the store's file system has no room left
  TQ_KEYSTORE_RSA_ONLY = -26008,        // the key is not an RSA key: the store holds RSA keys only
  TQ_KEYSTORE_FILE_ERROR = -26009,      // the store's files cannot be read or written
};

// The key store is a PKCS#11 token (by default NSS's software token, its database kept in the
// user's data folder);
// see the README for its settings. A reference is the opaque, stable identifier of an item (an
// identity: private key with certificate, or a bare private key); a key ID is a reference sealed
// with EncryptWithPasswd. Items are never removed by the library.

// TQGenCSRWithKeyID makes an RSA key pair of |bits| bits in the key store, keeps a copy of its
// private key as the item that |*key_id_out| names (sealed under |password|, bare when absent),
// and sets |*csr_out| to the Base64 PKCS#10 request for |subject| signed with |digest_type|.
// |*key_id_out| is set as soon as the item exists, even when a later step fails. Returns
// TQ_ERR_KEY_GENERATION when |bits| is not a multiple of 512 or the key has another size.
int TQGenCSRWithKeyID(int bits, const std::string* password, const std::string* subject, int unused,
                      int digest_type, TQBytes* key_id_out, TQBytes* csr_out);

// PKCS12ImportWithKeyID adds the identity of the PKCS#12 bytes |pfx| (read with |pfx_password|)
// to the key store and sets |*key_id_out| to its reference sealed under |seal_password| (bare
// when absent). An identity already stored gives the reference it has. Returns
// TQ_ERR_WRONG_PASSWORD for a wrong PKCS#12 password, TQ_ERR_INVALID_ARG when |pfx| is absent,
// TQ_ERR_PKCS12_NO_KEY / TQ_ERR_PKCS12_NO_CERT when it holds no key or no certificate for it.
int PKCS12ImportWithKeyID(const TQBytes* pfx, const std::string* pfx_password, int unused,
                          const std::string* seal_password, TQBytes* key_id_out);

// TQPKCS12Import delivers the bare reference; TQPKCS12ImportEx seals it under |seal_password|.
int TQPKCS12Import(const TQBytes* pfx, const std::string* pfx_password, int unused,
                   TQBytes* reference_out);
int TQPKCS12ImportEx(const TQBytes* pfx, const std::string* pfx_password, int unused,
                     const std::string* seal_password, TQBytes* key_id_out);

// TQGetCertificateEx opens |key_id| with |seal_password| (absent: a bare reference) and sets
// |*out| to the DER certificate of the identity it names. Returns the opening's code (usually
// TQ_ERR_BAD_DATA for a wrong seal password) and TQ_ERR_INVALID_ARG for an item without
// certificate. TQGetCertificate takes the bare reference.
int TQGetCertificateEx(const TQBytes* key_id, const std::string* seal_password, int unused,
                       TQBytes* out);
int TQGetCertificate(const TQBytes* reference, int unused, TQBytes* out);

// RawSign sets |*out| to the PKCS#1 v1.5 SHA-1 signature of |data| made by the token with the
// private key of the bare |reference|: always exactly the modulus length, leading zeros kept.
int RawSign(const TQBytes* reference, const TQBytes* data, int unused, TQBytes* out);

// PureSignWithKeyID sets |*out| to the signature of |data| (digest |digest_type|, unlisted types
// mean SHA-256) made with the key that |key_id| names, opened with |password|; without a
// password |key_id| is a bare reference and the default key password (a setting, "580694"
// unless changed) protects the key in memory. Returns TQ_ERR_INVALID_ARG when |key_id| or |data|
// is absent and TQ_ERR_BAD_KEY when the key ID does not open, names no key or the key cannot be
// exported. |flags| is not read.
int PureSignWithKeyID(const TQBytes* key_id, const std::string* password, const TQBytes* data,
                      int flags, int digest_type, TQBytes* out);

// TQChangeKeyPasswd re-encrypts the PEM key |key| from |old_password| to |new_password|, or,
// when |key| is no PEM key readable with |old_password|, opens it as a key ID with the old
// password and seals the reference under the new one; the key-store item is not touched.
int TQChangeKeyPasswd(const TQBytes* key, const std::string* old_password,
                      const std::string* new_password, TQBytes* out);

#endif  // TQCRYPTOLIB_H
