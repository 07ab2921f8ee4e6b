// SPDX-License-Identifier: Apache-2.0
#include "keystore_command.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "TQCryptoLib.h"
#include "base/hex.h"
#include "command_support.h"
#include "keystore/key_store.h"
#include "keystore/settings.h"

namespace tqcrypt {
namespace {

constexpr int kNotUsed = 0;

Step ReadHexId(const Invocation& invocation, TQBytes* out) {
  std::optional<TQBytes> bytes = orv::base::HexDecode(invocation.Get("id"));
  if (!bytes || bytes->empty()) {
    return {PrintUsageError(invocation, "--id must be an even number of hexadecimal digits")};
  }
  *out = std::move(*bytes);
  return {};
}

// BlockedStoreFiles names the store's files (and the folder) that this user may not both read
// and write, which is the usual reason why the store cannot be used.
std::string BlockedStoreFiles(const std::string& folder) {
  std::string blocked;
  if (access(folder.c_str(), R_OK | W_OK | X_OK) != 0) {
    blocked = "the folder itself";
  }
  for (const char* name : {"cert9.db", "key4.db", "user.pin", ".lock"}) {
    const std::string path = folder + "/" + name;
    if (access(path.c_str(), F_OK) == 0 && access(path.c_str(), R_OK | W_OK) != 0) {
      blocked += (blocked.empty() ? "" : ", ") + std::string(name);
    }
  }
  return blocked.empty() ? "" : " (not readable and writable for you: " + blocked + ")";
}

// KeystoreFailure explains the key store's own statuses, which have no library name.
int KeystoreFailure(int code) {
  if (code >= 0 || code == TQ_KEYSTORE_PARAM || code == TQ_KEYSTORE_AUTH_FAILED) {
    return LibraryFailure(code);
  }
  const tq::keystore::Settings settings = tq::keystore::CurrentSettings();
  std::string reason;
  switch (code) {
    case TQ_KEYSTORE_UNSAFE_FOLDER:
      reason = "the key store folder '" + settings.store_folder +
               "' or its PIN file is open to other users or not yours; it is not used until only "
               "you may enter it (chmod 700 on the folder, 600 on the PIN file)";
      break;
    case TQ_KEYSTORE_UNAVAILABLE:
      reason = "the key store cannot be reached: module '" + settings.module_path + "', token '" +
               settings.token_label + "', PIN from '" + settings.pin_source + "'";
      break;
    case TQ_KEYSTORE_NO_SPACE:
      reason = "no space left for the key store in '" + settings.store_folder +
               "'; nothing was stored, and what was stored before is kept";
      break;
    case TQ_KEYSTORE_FILE_ERROR:
      reason = "the key store's files in '" + settings.store_folder +
               "' cannot be read or written" + BlockedStoreFiles(settings.store_folder) +
               "; what was stored before is kept";
      break;
    case TQ_KEYSTORE_RSA_ONLY:
      reason = "the key is not an RSA key, and the key store holds RSA keys only";
      break;
    case TQ_KEYSTORE_NOT_FOUND:
      reason = "no item in the key store has this reference";
      break;
    case TQ_KEYSTORE_NOT_EXPORTABLE:
      reason = "the token does not hand out this key";
      break;
    case TQ_KEYSTORE_BAD_PKCS12:
      reason = "the PKCS#12 file cannot be read";
      break;
    default:
      reason = "the key store failed";
  }
  std::fprintf(stderr, "error %d key store\n", code);
  return InputOutputFailure(reason);
}

int RunImport(const Invocation& invocation) {
  TQBytes pfx;
  if (Step s = ReadInput(invocation, "in", &pfx); !s.ok()) {
    return s.status;
  }
  const orv::base::SecretReader passwords(std::cin);
  std::string pfx_password;
  if (Step s = ReadPasswordOption(passwords, invocation, "pfx-pass", &pfx_password); !s.ok()) {
    return s.status;
  }
  TQBytes key_id;
  int rc = 0;
  if (invocation.Has("seal-pass")) {
    std::string seal_password;
    if (Step s = ReadPasswordOption(passwords, invocation, "seal-pass", &seal_password); !s.ok()) {
      return s.status;
    }
    rc = TQPKCS12ImportEx(&pfx, &pfx_password, kNotUsed, &seal_password, &key_id);
  } else {
    rc = TQPKCS12Import(&pfx, &pfx_password, kNotUsed, &key_id);
  }
  if (rc != TQ_OK) {
    return KeystoreFailure(rc);
  }
  return PrintText(orv::base::HexEncode(key_id) + "\n");
}

int RunCert(const Invocation& invocation) {
  if (Step s = CheckOutputs(invocation, {"out"}); !s.ok()) {
    return s.status;
  }
  TQBytes key_id;
  if (Step s = ReadHexId(invocation, &key_id); !s.ok()) {
    return s.status;
  }
  std::string seal_password;
  const bool sealed = invocation.Has("seal-pass");
  if (sealed) {
    const orv::base::SecretReader passwords(std::cin);
    if (Step s = ReadPasswordOption(passwords, invocation, "seal-pass", &seal_password); !s.ok()) {
      return s.status;
    }
  }
  TQBytes der;
  if (const int rc =
          TQGetCertificateEx(&key_id, sealed ? &seal_password : nullptr, kNotUsed, &der)) {
    return KeystoreFailure(rc);
  }
  return WriteOutput(invocation, "out", der, FileMode::kNormal).status;
}

int RunSign(const Invocation& invocation) {
  if (Step s = CheckOutputs(invocation, {"out"}); !s.ok()) {
    return s.status;
  }
  TQBytes reference;
  if (Step s = ReadHexId(invocation, &reference); !s.ok()) {
    return s.status;
  }
  TQBytes data;
  if (Step s = ReadInput(invocation, "in", &data); !s.ok()) {
    return s.status;
  }
  TQBytes signature;
  if (const int rc = RawSign(&reference, &data, kNotUsed, &signature)) {
    return KeystoreFailure(rc);
  }
  return WriteOutput(invocation, "out", signature, FileMode::kNormal).status;
}

int RunGenCsr(const Invocation& invocation) {
  if (Step s = CheckOutputs(invocation, {"csr-out"}); !s.ok()) {
    return s.status;
  }
  int bits = 0;
  int digest = 0;
  if (Step s = ReadIntOption(invocation, "bits", 0, kMinKeyBits, kMaxKeyBits, &bits); !s.ok()) {
    return s.status;
  }
  if (Step s = ReadDigestOption(invocation, TQ_DIGEST_SHA256, &digest); !s.ok()) {
    return s.status;
  }
  const orv::base::SecretReader passwords(std::cin);
  std::string password;
  if (Step s = ReadPasswordOption(passwords, invocation, "pass", &password); !s.ok()) {
    return s.status;
  }
  const std::string subject = SubjectText(invocation.Get("subject"));
  TQBytes key_id;
  TQBytes csr;
  if (const int rc =
          TQGenCSRWithKeyID(bits, &password, &subject, kNotUsed, digest, &key_id, &csr)) {
    return KeystoreFailure(rc);
  }
  // The library goes on without a key ID when the store keeps no copy of the key; a request for
  // a key nobody can name again is of no use here.
  if (key_id.empty()) {
    return InputOutputFailure(
        "the key pair was made, but the key store could not keep the copy that a key ID names; "
        "no request was written. Try again once the store can be written");
  }
  if (Step s = WriteOutput(invocation, "csr-out", csr, FileMode::kNormal); !s.ok()) {
    return s.status;
  }
  return PrintText(orv::base::HexEncode(key_id) + "\n");
}

int RunList() {
  std::vector<tq::keystore::Listing> listings;
  {
    std::unique_ptr<tq::keystore::KeyStore> store;
    int status = tq::keystore::KeyStore::Open(tq::keystore::KeyStore::Access::kLookUp, &store);
    if (status == 0) {
      status = store->List(&listings);
    }
    // No store yet is an empty one; listing does not make it.
    if (status != 0 && status != TQ_KEYSTORE_NOT_FOUND) {
      return KeystoreFailure(GetReturnCode(status));
    }
  }
  std::string text;
  for (const tq::keystore::Listing& item : listings) {
    text += orv::base::HexEncode(item.reference) + "\t" + item.kind + "\t" + item.label;
    std::string subject;
    if (!item.certificate.empty() && TQCertGetSubject(&item.certificate, &subject) == TQ_OK) {
      text += "\t" + OneLine(subject);
    }
    text += "\n";
  }
  return PrintText(text);
}

}  // namespace

CommandSpec KeystoreSpec() {
  const OptionSpec id = {"id", "HEX", "the key ID (reference) in hexadecimal", true};
  const OptionSpec seal = {"seal-pass", "SRC", "the seal password", false};
  return {
      "keystore",
      "Work on the key store (a PKCS#11 token; see the README for its settings).",
      {},
      {{"import",
        "import adds the identity of a PKCS#12 file and prints its key ID in hexadecimal (sealed "
        "under the seal password when one is given; the same file always gives the same "
        "reference).",
        {{"in", "FILE", "the PKCS#12 file", true},
         {"pfx-pass", "SRC", "the PKCS#12 file's password", true},
         seal}},
       {"cert",
        "cert writes the DER certificate of the identity a key ID names.",
        {id, seal, {"out", "FILE", "the DER certificate", true}}},
       {"sign",
        "sign writes the PKCS#1 v1.5 SHA-1 signature of the input made with the key of a bare "
        "reference.",
        {id, {"in", "FILE", "the data to sign", true}, {"out", "FILE", "the signature", true}}},
       {"gen-csr",
        "gen-csr makes a key pair in the store, prints the key ID sealed under the password and "
        "writes the request's Base64 text.",
        {{"bits", "N", "the key's size: 512 to 16384 bits, a multiple of 512", true},
         {"subject", "TEXT", "the request's subject (see Subject TEXT)", true},
         {"digest", "NAME", "the digest, by name or number (default sha256)", false},
         {"pass", "SRC", "the password the key ID is sealed under", true},
         {"csr-out", "FILE", "the request, Base64 text of its DER", true}}},
       {"list",
        "list prints one line per item: reference, kind (identity, key or certificate), label and "
        "the certificate's subject, separated by tabs.",
        {}}},
  };
}

int RunKeystore(const Invocation& invocation) {
  const std::string& action = invocation.action;
  if (action == "import") return RunImport(invocation);
  if (action == "cert") return RunCert(invocation);
  if (action == "sign") return RunSign(invocation);
  if (action == "gen-csr") return RunGenCsr(invocation);
  return RunList();
}

}  // namespace tqcrypt
