// SPDX-License-Identifier: Apache-2.0
// pkcs12-info: what a PKCS#12 file holds and why it does not open, as "name: value" lines.
#include <cstdio>
#include <iostream>
#include <string>

#include "TQCryptoLib.h"
#include "command_support.h"
#include "crypto_commands.h"
#include "internal/pkcs12_inspect.h"

namespace tqcrypt {
namespace {

using tq::Pkcs12Encryption;
using tq::Pkcs12PasswordForm;
using tq::Pkcs12Report;
using tq::Pkcs12SafeReport;

std::string Plural(long count, const std::string& word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

std::string Encryption(const Pkcs12Encryption& encryption) {
  const std::string cipher = encryption.cipher.empty()     ? "cipher unknown"
                             : encryption.cipher_available ? encryption.cipher
                                                           : encryption.cipher + ", not available";
  return encryption.scheme + " (" + cipher + ")";
}

std::string MacLine(const Pkcs12Report& report) {
  if (!report.mac_present) {
    return "mac: none\n";
  }
  return "mac: " + report.mac_digest + ", " + Plural(report.mac_iterations, "iteration") + "\n";
}

std::string PasswordLine(const Pkcs12Report& report) {
  if (!report.mac_present) {
    return "password: not checked, the file has no MAC\n";
  }
  if (!report.mac_form) {
    return "password: does not verify the MAC\n";
  }
  if (*report.mac_form == Pkcs12PasswordForm::kNoPassword) {
    return "password: verifies the MAC in the no-password form (the file was made without a "
           "password)\n";
  }
  if (!report.forms_differ) {
    return "password: verifies the MAC\n";
  }
  return std::string("password: verifies the MAC in the ") +
         (*report.mac_form == Pkcs12PasswordForm::kUtf16 ? "UTF-16" : "widened-bytes") + " form\n";
}

std::string SafeLine(std::size_t index, const Pkcs12SafeReport& safe) {
  std::string line = "safe " + std::to_string(index) + ": ";
  switch (safe.kind) {
    case Pkcs12SafeReport::Kind::kPlain:
      line += "plain";
      break;
    case Pkcs12SafeReport::Kind::kEncrypted:
      line += "encrypted, " + Encryption(safe.encryption);
      break;
    case Pkcs12SafeReport::Kind::kOther:
      return line + "other (" + safe.content_type + "), skipped\n";
  }
  if (!safe.opened) {
    return line + ", not opened\n";
  }
  line += ", bags:";
  for (const std::string& bag : safe.bag_types) {
    line += " " + bag;
  }
  return line + (safe.bag_types.empty() ? " none\n" : "\n");
}

std::string KeyLine(std::size_t index, const tq::Pkcs12KeyReport& key) {
  std::string line = "key " + std::to_string(index) + ": ";
  line += key.shrouded ? "shrouded, " + Encryption(key.encryption) : std::string("plain");
  line += key.opened ? ", " + key.type + " " + std::to_string(key.bits) + " bits" : ", not opened";
  line += key.has_local_key_id ? ", localKeyId" : ", no localKeyId";
  return line + "\n";
}

std::string CertLine(std::size_t index, const tq::Pkcs12CertReport& cert) {
  std::string line = "certificate " + std::to_string(index) + ": " + cert.subject;
  line += cert.has_local_key_id ? ", localKeyId" : ", no localKeyId";
  line += cert.matches_key ? ", belongs to key 1" : "";
  return line + "\n";
}

// UnavailableCipher names the first cipher the file needs that this OpenSSL cannot run.
std::string UnavailableCipher(const Pkcs12Report& report) {
  for (const Pkcs12SafeReport& safe : report.safes) {
    if (!safe.opened && !safe.encryption.cipher.empty() && !safe.encryption.cipher_available) {
      return safe.encryption.cipher;
    }
  }
  for (const tq::Pkcs12KeyReport& key : report.keys) {
    if (!key.opened && !key.encryption.cipher.empty() && !key.encryption.cipher_available) {
      return key.encryption.cipher;
    }
  }
  return {};
}

// UnknownScheme names the first encryption algorithm of an unopened part that has no known
// cipher, as a scheme this OpenSSL does not know.
std::string UnknownScheme(const Pkcs12Report& report) {
  for (const Pkcs12SafeReport& safe : report.safes) {
    if (safe.kind == Pkcs12SafeReport::Kind::kEncrypted && !safe.opened &&
        safe.encryption.cipher.empty()) {
      return safe.encryption.scheme;
    }
  }
  for (const tq::Pkcs12KeyReport& key : report.keys) {
    if (key.shrouded && !key.opened && key.encryption.cipher.empty()) {
      return key.encryption.scheme;
    }
  }
  return {};
}

bool EncryptedPartOpened(const Pkcs12Report& report) {
  for (const Pkcs12SafeReport& safe : report.safes) {
    if (safe.kind == Pkcs12SafeReport::Kind::kEncrypted && safe.opened) {
      return true;
    }
  }
  for (const tq::Pkcs12KeyReport& key : report.keys) {
    if (key.shrouded && key.opened) {
      return true;
    }
  }
  return false;
}

std::string Reason(const Pkcs12Report& report) {
  switch (report.import_code) {
    case TQ_ERR_BAD_DATA:
      return report.parsed ? "the key or certificate cannot be encoded"
                           : "damaged structure: not a DER PKCS#12 file";
    case TQ_ERR_WRONG_PASSWORD:
      if (!report.mac_present) {
        return "the file has no MAC, so nothing vouches for the password";
      }
      return EncryptedPartOpened(report)
                 ? "damaged MAC: the password opens the contents but does not verify the MAC"
                 : "wrong password";
    case TQ_ERR_PKCS12_SAFES:
      return "damaged structure: the authenticated safe cannot be unpacked";
    case TQ_ERR_PKCS12_SAFE_CONTENTS:
    case TQ_ERR_PKCS12_KEY_BAG: {
      const std::string scheme = UnknownScheme(report);
      if (!scheme.empty()) {
        return "unsupported algorithm " + scheme;
      }
      return report.import_code == TQ_ERR_PKCS12_KEY_BAG
                 ? "the key bag does not open: damaged, or encrypted under another password"
                 : "a safe does not open: damaged, or encrypted under another password";
    }
    case TQ_ERR_NO_CIPHER: {
      const std::string cipher = UnavailableCipher(report);
      return "unsupported algorithm: " + (cipher.empty() ? "a cipher" : cipher) +
             " is not available in this OpenSSL";
    }
    case TQ_ERR_PKCS12_NO_KEY:
      return "no private key";
    case TQ_ERR_PKCS12_NO_CERT:
      return "no certificate with a localKeyId";
    default:
      return "it cannot be read";
  }
}

std::string Describe(const Pkcs12Report& report) {
  if (!report.parsed) {
    return "format: damaged, not a DER PKCS#12 file\n";
  }
  std::string text = "format: PKCS#12\n" + MacLine(report) + PasswordLine(report);
  if (!report.safes_parsed) {
    return text + "safes: damaged, the authenticated safe cannot be unpacked\n";
  }
  text += "safes: " + std::to_string(report.safes.size()) + "\n";
  for (std::size_t i = 0; i < report.safes.size(); ++i) {
    text += SafeLine(i + 1, report.safes[i]);
  }
  for (std::size_t i = 0; i < report.keys.size(); ++i) {
    text += KeyLine(i + 1, report.keys[i]);
  }
  for (std::size_t i = 0; i < report.certs.size(); ++i) {
    text += CertLine(i + 1, report.certs[i]);
  }
  return text;
}

}  // namespace

int RunPkcs12Info(const Invocation& invocation) {
  TQBytes pfx;
  if (Step s = ReadInput(invocation, "in", &pfx); !s.ok()) {
    return s.status;
  }
  const orv::base::SecretReader passwords(std::cin);
  std::string password;
  if (Step s = ReadPasswordOption(passwords, invocation, "pfx-pass", &password); !s.ok()) {
    return s.status;
  }
  Pkcs12Report report;
  if (const int rc = tq::InspectPkcs12(&pfx, &password, &report); rc != TQ_OK) {
    return LibraryFailure(rc);
  }
  std::string text = Describe(report);
  if (report.import_code == TQ_OK) {
    return PrintText(text + "result: opens\n");
  }
  text += "result: does not open, " + Reason(report) + " (error " +
          std::to_string(report.import_code) + " " + TQErrorName(report.import_code) + ")\n";
  if (const int status = PrintText(text); status != kExitOk) {
    return status;
  }
  return LibraryFailure(report.import_code);
}

}  // namespace tqcrypt
