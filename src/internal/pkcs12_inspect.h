// SPDX-License-Identifier: Apache-2.0
// A look inside a PKCS#12 file for the support desk: what it holds and, when it does not open
// with a password, why.
#ifndef TQCRYPTOLIB_INTERNAL_PKCS12_INSPECT_H
#define TQCRYPTOLIB_INTERNAL_PKCS12_INSPECT_H

#include <optional>
#include <string>
#include <vector>

#include "TQCryptoLib.h"
#include "internal/pkcs12.h"

namespace tq {

// Pkcs12Encryption describes how a safe or a key bag is encrypted.
struct Pkcs12Encryption {
  std::string scheme;             // short name of the algorithm, as "pbeWithSHA1And40BitRC2-CBC"
  std::string cipher;             // the cipher it uses, as "RC2-40-CBC"; empty when unknown
  bool cipher_available = false;  // this process can run that cipher
};

struct Pkcs12SafeReport {
  enum class Kind { kPlain, kEncrypted, kOther };
  Kind kind = Kind::kOther;
  std::string content_type;     // short name of the ContentInfo type
  Pkcs12Encryption encryption;  // kEncrypted only
  // Its bags could be read: with the form that verified the MAC, or when none did, with either.
  bool opened = false;
  std::vector<std::string> bag_types;  // short names of the bags, nested ones included
};

struct Pkcs12KeyReport {
  bool shrouded = false;
  Pkcs12Encryption encryption;  // shrouded only
  bool opened = false;          // decrypted (shrouded) and converted to a key
  std::string type;             // "RSA", "EC", ...; empty when not opened
  int bits = 0;
  bool has_local_key_id = false;
};

struct Pkcs12CertReport {
  std::string subject;  // one line, RFC 2253 order
  bool has_local_key_id = false;
  bool matches_key = false;  // its public key is that of the first key found
};

// Pkcs12Report is what InspectPkcs12 finds. The lists hold what could be seen: the safes are
// listed even when the password is wrong, their bags only when they opened.
struct Pkcs12Report {
  bool parsed = false;  // the bytes are a DER PFX
  bool mac_present = false;
  std::string mac_digest;  // short name, as "SHA1"
  long mac_iterations = 0;
  bool forms_differ = false;  // the password's two forms are different BMPStrings
  // The form of the password that verified the MAC; nothing when none did.
  std::optional<Pkcs12PasswordForm> mac_form;
  bool safes_parsed = false;  // the authenticated safe could be unpacked
  std::vector<Pkcs12SafeReport> safes;
  std::vector<Pkcs12KeyReport> keys;
  std::vector<Pkcs12CertReport> certs;
  // What TQPKCS12Import2 answers for the file and the password.
  int import_code = TQ_ERR_FAILED;
};

// InspectPkcs12 fills |*report| for the PKCS#12 bytes |pfx| and the PFX password |password|
// (cut to 128 bytes as the import does). Returns TQ_OK, TQ_ERR_INVALID_ARG or TQ_ERR_NO_MEMORY;
// what is wrong with the file is in the report, not in the return code.
int InspectPkcs12(const TQBytes* pfx, const std::string* password, Pkcs12Report* report);

}  // namespace tq

#endif  // TQCRYPTOLIB_INTERNAL_PKCS12_INSPECT_H
