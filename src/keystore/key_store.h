// SPDX-License-Identifier: Apache-2.0
// The key store the key-ID operations use: a logged-in session on the configured PKCS#11 token,
// with the few operations the library needs. Items are found by their CKA_ID, which serves as
// their persistent reference: random, 16 bytes for the items the library adds, stable across
// processes. An identity is a private key and a certificate sharing one CKA_ID.
#ifndef TQCRYPTOLIB_KEYSTORE_KEY_STORE_H
#define TQCRYPTOLIB_KEYSTORE_KEY_STORE_H

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TQCryptoLib.h"
#include "keystore/pkcs11_module.h"
#include "keystore/settings.h"

namespace tq::keystore {

// The longest reference the library takes for one: its own are 16 bytes, other tools' CKA_IDs
// are commonly a key digest (20 or 32 bytes).
inline constexpr std::size_t kMaxReferenceLength = 64;

// Every function below returns a key-store status: 0 or a negative TQ_KEYSTORE_ code.

// Item is what a reference resolves to; a handle is CK_INVALID_HANDLE where the part is missing.
struct Item {
  CK_OBJECT_HANDLE private_key = CK_INVALID_HANDLE;
  CK_OBJECT_HANDLE certificate = CK_INVALID_HANDLE;
  bool is_identity() const {
    return private_key != CK_INVALID_HANDLE && certificate != CK_INVALID_HANDLE;
  }
};

struct KeyPair {
  CK_OBJECT_HANDLE public_key = CK_INVALID_HANDLE;
  CK_OBJECT_HANDLE private_key = CK_INVALID_HANDLE;
};

// StoredObject is one key or certificate of a token, as the move from an older store sees it.
struct StoredObject {
  CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
  CK_OBJECT_CLASS object_class = CKO_DATA;
  TQBytes id;
  std::string label;
};

// Listing is one line of the store's contents.
struct Listing {
  TQBytes reference;
  std::string kind;  // "identity", "key" or "certificate"
  std::string label;
  TQBytes certificate;  // DER, empty for a bare key
};

class FileLock;

class KeyStore {
 public:
  KeyStore(const KeyStore&) = delete;
  KeyStore& operator=(const KeyStore&) = delete;
  ~KeyStore();

  // kLookUp only reads an existing store; kStore may add items, and makes the default store
  // on its first use.
  enum class Access { kLookUp, kStore };

  // Open reaches the store the settings name. Only one key store is open at a time, in a
  // process and among the processes sharing the store folder; Open waits for the one before to
  // close, so that checking for an item and adding it is one step. A store an earlier version
  // left in SoftHSM2 files is moved into the default store first. Returns
  // TQ_KEYSTORE_UNSAFE_FOLDER when the store folder or PIN file is open to other users, and for
  // kLookUp TQ_KEYSTORE_NOT_FOUND when there is no store yet.
  static int Open(Access access, std::unique_ptr<KeyStore>* out);

  // OpenToken opens a logged-in session on the token |label| of |module_path| (initialised with
  // |parameters|) for a caller that holds the store lock already.
  static int OpenToken(const std::string& module_path, const std::string& parameters,
                       const std::string& label, const std::string& pin_source,
                       std::unique_ptr<KeyStore>* out);

  // Commit closes the store. The token keeps every change as it is made; this only tells the
  // caller that the store was closed in order.
  int Commit();

  // AddIdentity stores |key| and |cert| under a new reference labelled |label|.
  // TQ_KEYSTORE_DUPLICATE when the certificate is already stored, TQ_KEYSTORE_RSA_ONLY for a key
  // of another type.
  int AddIdentity(EVP_PKEY* key, X509* cert, const std::string& label, TQBytes* reference);

  // FindIdentity sets |*reference| to the reference of the stored |cert|.
  int FindIdentity(X509* cert, TQBytes* reference);

  // Resolve finds what |reference| names: TQ_KEYSTORE_NOT_FOUND when nothing,
  // TQ_KEYSTORE_PARAM for an empty reference.
  int Resolve(const TQBytes& reference, Item* out);

  int CertificateDer(CK_OBJECT_HANDLE certificate, TQBytes* der);

  // ExportPrivateKey and ExportPublicKey deliver PKCS#1 RSAPrivateKey / RSAPublicKey DER.
  int ExportPrivateKey(CK_OBJECT_HANDLE key, TQBytes* der);
  int ExportPublicKey(CK_OBJECT_HANDLE key, TQBytes* der);

  // GenerateRsaPair makes a permanent pair of |bits| bits whose halves share a new CKA_ID and
  // carry |label|; the private half can be exported.
  int GenerateRsaPair(int bits, const std::string& label, KeyPair* out);

  // CopyPrivateKey adds a copy of |key| labelled |label| under a new reference.
  int CopyPrivateKey(CK_OBJECT_HANDLE key, const std::string& label, TQBytes* reference);

  // SignDigestInfo signs |digest_info| with CKM_RSA_PKCS and |key|; |*signature| is exactly the
  // modulus length.
  int SignDigestInfo(CK_OBJECT_HANDLE key, const TQBytes& digest_info, TQBytes* signature);

  int List(std::vector<Listing>* out);

  // Objects lists every key and certificate of the token.
  int Objects(std::vector<StoredObject>* out);

  // CountObjects counts every object of the token that this session sees, of any class.
  int CountObjects(std::size_t* count);

  // Holds tells whether the token has an object of |object_class| with the CKA_ID |id|.
  int Holds(CK_OBJECT_CLASS object_class, const TQBytes& id, bool* held);

  // CopyFrom adds the key or certificate |object| of |source| under its own CKA_ID and label.
  // TQ_KEYSTORE_NOT_EXPORTABLE when |source| does not hand it out, TQ_KEYSTORE_RSA_ONLY for a key
  // that is not an RSA key.
  int CopyFrom(KeyStore& source, const StoredObject& object);

 private:
  KeyStore(std::unique_ptr<Pkcs11Module> module, std::unique_ptr<Pkcs11Session> session);

  // OpenSession logs in on the token |label| of the loaded |module|; |database_folder| names
  // the folder of the store's own database, empty for another token.
  static int OpenSession(std::unique_ptr<Pkcs11Module> module, const std::string& label,
                         const std::string& database_folder, const std::string& pin_source,
                         std::unique_ptr<KeyStore>* out);

  int Find(CK_ATTRIBUTE* attributes, CK_ULONG count, std::vector<CK_OBJECT_HANDLE>* found);
  int Lookup(const TQBytes& reference, Item* out);
  // CheckComplete tells a search that saw |seen| objects of all there are from one that met a
  // read error: TQ_KEYSTORE_FILE_ERROR when the store's database holds more.
  int CheckComplete(std::size_t seen);
  // ConfirmAbsent is 0 when a search that found nothing can be trusted.
  int ConfirmAbsent();
  int Attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, TQBytes* value);
  int ModulusLength(CK_OBJECT_HANDLE key, std::size_t* length);
  int ReadPrivateParts(CK_OBJECT_HANDLE key, TQBytes* der);
  int WrapPrivateKey(CK_OBJECT_HANDLE key, TQBytes* der);
  int OrphanKeyFor(EVP_PKEY* key, const std::string& label, TQBytes* id);
  int CreateRsaPrivateKey(EVP_PKEY* key, TQBytes id, std::string label, CK_OBJECT_HANDLE* out);
  int CreateRsaPublicKey(EVP_PKEY* key, TQBytes id, std::string label);
  int CreateCertificate(X509* cert, TQBytes id, std::string label);
  int SetLabel(CK_OBJECT_HANDLE object, const std::string& label);
  // FinishCutShortImports completes the identities whose key still carries the mark of an
  // import in progress, and removes such keys that never got their certificate.
  int FinishCutShortImports();
  // WriteStatus is the status of a failed write |rv|: no space when the store's file system has
  // run out of room.
  int WriteStatus(CK_RV rv) const;
  // ReadStatus is the status of a failed read |rv| of an object this session found itself: for
  // the store's own database nothing but its files can make that fail.
  int ReadStatus(CK_RV rv) const;

  // Declared first so that they are released last, after the module is finalised.
  std::unique_lock<std::mutex> lock_;
  std::unique_ptr<FileLock> file_lock_;
  std::unique_ptr<Pkcs11Module> module_;
  std::unique_ptr<Pkcs11Session> session_;
  std::string store_folder_;  // the folder the token's files are in, when it is the store's own
};

}  // namespace tq::keystore

#endif  // TQCRYPTOLIB_KEYSTORE_KEY_STORE_H
