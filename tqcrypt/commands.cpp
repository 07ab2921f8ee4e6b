// SPDX-License-Identifier: Apache-2.0
#include "commands.h"

#include <functional>
#include <iostream>
#include <string>

#include "TQCryptoLib.h"
#include "cert_input.h"
#include "command_support.h"
#include "crypto_commands.h"
#include "keystore_command.h"

namespace tqcrypt {
namespace {

constexpr int kDefaultDigest = TQ_DIGEST_SHA256;
constexpr int kNotUsed = 0;

Step ReadDigest(const Invocation& invocation, int* digest) {
  return ReadDigestOption(invocation, kDefaultDigest, digest);
}

int RunBase64(const Invocation& invocation) {
  if (Step s = CheckOutputs(invocation, {"out"}); !s.ok()) {
    return s.status;
  }
  TQBytes input;
  if (Step s = ReadInput(invocation, "in", &input); !s.ok()) {
    return s.status;
  }
  TQBytes output;
  const int rc = invocation.action == "encode" ? TQBase64Encode(&input, &output)
                                               : TQBase64Decode(&input, &output);
  if (rc != TQ_OK) {
    return LibraryFailure(rc);
  }
  return WriteOutput(invocation, "out", output, FileMode::kNormal).status;
}

int RunGenCsr(const Invocation& invocation) {
  if (Step s = CheckOutputs(invocation, {"key-out", "csr-out"}); !s.ok()) {
    return s.status;
  }
  int bits = 0;
  int digest = 0;
  if (Step s = ReadIntOption(invocation, "bits", 0, kMinKeyBits, kMaxKeyBits, &bits); !s.ok()) {
    return s.status;
  }
  if (Step s = ReadDigest(invocation, &digest); !s.ok()) {
    return s.status;
  }
  const orv::base::SecretReader passwords(std::cin);
  std::string password;
  if (Step s = ReadPasswordOption(passwords, invocation, "pass", &password); !s.ok()) {
    return s.status;
  }
  const std::string subject = SubjectText(invocation.Get("subject"));
  TQBytes key;
  TQBytes csr;
  if (const int rc = TQGenCSRWithFileKey(bits, &password, &subject, kNotUsed, digest, &key, &csr);
      rc != TQ_OK) {
    return LibraryFailure(rc);
  }
  if (Step s = WriteOutput(invocation, "key-out", key, FileMode::kPrivate); !s.ok()) {
    return s.status;
  }
  return WriteOutput(invocation, "csr-out", csr, FileMode::kNormal).status;
}

int RunCsr(const Invocation& invocation) {
  if (Step s = CheckOutputs(invocation, {"csr-out"}); !s.ok()) {
    return s.status;
  }
  int digest = 0;
  if (Step s = ReadDigest(invocation, &digest); !s.ok()) {
    return s.status;
  }
  TQBytes key;
  if (Step s = ReadInput(invocation, "key", &key); !s.ok()) {
    return s.status;
  }
  const orv::base::SecretReader passwords(std::cin);
  std::string password;
  if (Step s = ReadPasswordOption(passwords, invocation, "pass", &password); !s.ok()) {
    return s.status;
  }
  const std::string subject = SubjectText(invocation.Get("subject"));
  TQBytes csr;
  if (const int rc = TQGenCSR2(&key, &password, &subject, kNotUsed, digest, &csr); rc != TQ_OK) {
    return LibraryFailure(rc);
  }
  return WriteOutput(invocation, "csr-out", csr, FileMode::kNormal).status;
}

int RunPkcs12Export(const Invocation& invocation) {
  if (Step s = CheckOutputs(invocation, {"out"}); !s.ok()) {
    return s.status;
  }
  TQBytes key;
  TQBytes cert_file;
  if (Step s = ReadInput(invocation, "key", &key); !s.ok()) {
    return s.status;
  }
  if (Step s = ReadInput(invocation, "cert", &cert_file); !s.ok()) {
    return s.status;
  }
  const orv::base::SecretReader passwords(std::cin);
  std::string key_password;
  std::string pfx_password;
  if (Step s = ReadPasswordOption(passwords, invocation, "key-pass", &key_password); !s.ok()) {
    return s.status;
  }
  if (Step s = ReadPasswordOption(passwords, invocation, "pfx-pass", &pfx_password); !s.ok()) {
    return s.status;
  }
  TQBytes cert_text;
  if (const int rc = CertificateText(cert_file, &cert_text); rc != TQ_OK) {
    return LibraryFailure(rc);
  }
  TQBytes pfx;
  if (const int rc = TQPKCS12Export(&key, &key_password, &cert_text, &pfx_password, &pfx);
      rc != TQ_OK) {
    return LibraryFailure(rc);
  }
  return WriteOutput(invocation, "out", pfx, FileMode::kPrivate).status;
}

int RunPkcs12Import(const Invocation& invocation) {
  if (Step s = CheckOutputs(invocation, {"key-out", "cert-out"}); !s.ok()) {
    return s.status;
  }
  TQBytes pfx;
  if (Step s = ReadInput(invocation, "in", &pfx); !s.ok()) {
    return s.status;
  }
  const orv::base::SecretReader passwords(std::cin);
  std::string pfx_password;
  if (Step s = ReadPasswordOption(passwords, invocation, "pfx-pass", &pfx_password); !s.ok()) {
    return s.status;
  }
  std::string key_password = pfx_password;
  if (invocation.Has("key-pass")) {
    if (Step s = ReadPasswordOption(passwords, invocation, "key-pass", &key_password); !s.ok()) {
      return s.status;
    }
  }
  TQBytes key;
  TQBytes cert;
  if (const int rc = TQPKCS12Import2(&pfx, &pfx_password, kNotUsed, &key_password, &key, &cert);
      rc != TQ_OK) {
    return LibraryFailure(rc);
  }
  if (Step s = WriteOutput(invocation, "key-out", key, FileMode::kPrivate); !s.ok()) {
    return s.status;
  }
  return WriteOutput(invocation, "cert-out", cert, FileMode::kNormal).status;
}

// CertField names one field reader of the library.
struct CertField {
  const char* name;
  std::function<int(const TQBytes*, std::string*)> read;
};

int ReadKeySize(const TQBytes* cert, std::string* out) {
  int bits = 0;
  const int rc = TQCertGetKeySize(cert, &bits);
  if (rc == TQ_OK) {
    *out = std::to_string(bits);
  }
  return rc;
}

const std::vector<CertField>& CertFields() {
  static const std::vector<CertField> fields = {
      {"serial", TQCertGetSerialNumber},
      {"notBefore", TQCertGetNotBefore},
      {"notAfter", TQCertGetNotAfter},
      {"subject", TQCertGetSubject},
      {"issuer", TQCertGetIssuer},
      {"keySize", ReadKeySize},
      {"signatureAlgorithm", TQCertGetSignatureAlgorithm},
  };
  return fields;
}

int RunCertInfo(const Invocation& invocation) {
  const CertField* only = nullptr;
  if (invocation.Has("field")) {
    for (const CertField& field : CertFields()) {
      if (invocation.Get("field") == field.name) {
        only = &field;
      }
    }
    if (only == nullptr) {
      return PrintUsageError(invocation,
                             "--field must be one of serial, notBefore, notAfter, subject, "
                             "issuer, keySize, signatureAlgorithm");
    }
  }
  TQBytes file;
  if (Step s = ReadInput(invocation, "in", &file); !s.ok()) {
    return s.status;
  }
  TQBytes der;
  if (const int rc = CertificateDer(file, &der); rc != TQ_OK) {
    return LibraryFailure(rc);
  }
  std::string output;
  for (const CertField& field : CertFields()) {
    if (only != nullptr && only != &field) {
      continue;
    }
    std::string value;
    if (const int rc = field.read(&der, &value); rc != TQ_OK) {
      return LibraryFailure(rc);
    }
    output += only != nullptr ? value : std::string(field.name) + ": " + OneLine(value);
    output += '\n';
  }
  return PrintText(output);
}

}  // namespace

namespace {

// The options that most commands share, with the help they show.
OptionSpec In(const std::string& what, bool required = true) {
  return {"in", "FILE", what, required};
}
OptionSpec Out(const std::string& what, bool required = true) {
  return {"out", "FILE", what, required};
}
OptionSpec Pass(const std::string& name, const std::string& what, bool required = true) {
  return {name, "SRC", what, required};
}
OptionSpec Subject() {
  return {"subject", "TEXT", "the request's subject (see Subject TEXT)", true};
}
OptionSpec Bits() {
  return {"bits", "N", "the key's size: 512 to 16384 bits, a multiple of 512", true};
}
OptionSpec Digest(const std::string& fallback) {
  return {"digest", "NAME", "the digest, by name or number (default " + fallback + ")", false};
}
OptionSpec Cert(const std::string& what, bool required = true) {
  return {"cert", "FILE", what, required};
}

const char* const kAesDescription =
    "AES in CBC mode with PKCS#7 padding, raw bytes in and out; the decrypted file gets mode 0600. "
    "The key has 16, 24 or 32 bytes, the IV 16, each as hexadecimal digits; either may instead "
    "be a source (env:NAME, file:PATH, stdin) holding the digits, which keeps a key off the "
    "command line, where other users can see it.";

std::vector<OptionSpec> AesOptions(const std::string& in, const std::string& out) {
  return {{"key", "HEX", "the key (16, 24 or 32 bytes) in hexadecimal, or a source of it", true},
          {"iv", "HEX", "the IV (16 bytes) in hexadecimal, or a source of it", true},
          In(in),
          Out(out)};
}

}  // namespace

const std::vector<CommandSpec>& CommandSpecs() {
  static const std::vector<CommandSpec> specs = {
      {"base64",
       "Base64-encode or decode bytes exactly as the library does (standard alphabet, \"=\" "
       "padding, one line, no line break added). Reads standard input and writes standard output "
       "unless FILEs are given.",
       {},
       {{"encode",
         "Base64-encode the input (standard alphabet, \"=\" padding, one line, no line break).",
         {In("the input (default standard input)", false),
          Out("the output (default standard output)", false)}},
        {"decode",
         "Decode the Base64 text of the input.",
         {In("the input (default standard input)", false),
          Out("the output (default standard output)", false)}}}},
      {"gen-csr",
       "Make a new RSA key of N bits (512 to 16384, a multiple of 512) and a PKCS#10 request for "
       "it. The key file receives the key as PEM text encrypted under the password, the request "
       "file the Base64 text of the request's DER.",
       {Bits(),
        Subject(),
        Digest("sha256"),
        Pass("pass", "the password the key is encrypted under"),
        {"key-out", "FILE", "the new key, PEM, mode 0600", true},
        {"csr-out", "FILE", "the request, Base64 text of its DER", true}}},
      {"csr",
       "Make a PKCS#10 request with an existing PEM key, read with the password.",
       {{"key", "FILE", "the PEM key", true},
        Pass("pass", "the key's password"),
        Subject(),
        Digest("sha256"),
        {"csr-out", "FILE", "the request, Base64 text of its DER", true}}},
      {"pkcs12-export",
       "Write a PKCS#12 (PFX) file from a PEM key and its certificate (Base64 text, PEM or DER).",
       {{"key", "FILE", "the PEM key", true},
        Pass("key-pass", "the key's password"),
        Cert("the certificate (Base64 text, PEM or DER)"),
        Pass("pfx-pass", "the password of the new PKCS#12 file"),
        Out("the PKCS#12 file, mode 0600")}},
      {"pkcs12-import",
       "Read a PKCS#12 file: the key is written as PEM text encrypted under the key password (the "
       "PFX password when --key-pass is left out), the certificate as Base64 text.",
       {In("the PKCS#12 file"),
        Pass("pfx-pass", "the PKCS#12 file's password"),
        Pass("key-pass", "the password the key is written under (default the PFX password)", false),
        {"key-out", "FILE", "the key, PEM, mode 0600", true},
        {"cert-out", "FILE", "the certificate, Base64 text of its DER", true}}},
      {"cert-info",
       "Show the fields of a certificate (DER, PEM or Base64 text). With --field, print exactly "
       "that field's text followed by one line feed; NAME is one of serial, notBefore, notAfter, "
       "subject, issuer, keySize, signatureAlgorithm. Without it, print every field as \"name: "
       "value\", one per line, with the entries of a name joined by \", \".",
       {In("the certificate (DER, PEM or Base64 text)"),
        {"field", "NAME", "print only this field", false}}},
      {"pkcs12-info",
       "Say what a PKCS#12 file holds and why it does not open with the password, for the support "
       "desk, as \"name: value\" lines in this order: format, mac (digest and iterations), "
       "password (whether it verifies the MAC, and for a non-ASCII password in which form: the "
       "widened-bytes form this library writes, or the UTF-16 form of most other tools; the PBES2 "
       "parts always take the password's UTF-8 bytes), safes (their count), then one line per "
       "safe (safe N: plain, or encrypted with SCHEME and CIPHER; then its bags, or \"not "
       "opened\"), per key (key N: ...) and per certificate (certificate N: SUBJECT, ...). The "
       "last "
       "line is \"result: opens\" with exit status 0, or \"result: does not open, \" with the "
       "REASON and the code as (error CODE NAME), exit status 1 and \"error CODE NAME\" on "
       "standard error. REASON is one of: wrong password; damaged MAC; the file has no MAC; "
       "damaged structure; unsupported algorithm; a safe or the key bag does not open; no private "
       "key; no certificate with a localKeyId.",
       {In("the PKCS#12 file"), Pass("pfx-pass", "the password to try")}},
      {"sign",
       "Sign the input with the PEM key and write the Base64 text of a PKCS#7 SignedData holding "
       "the signature, the certificate (DER, PEM or Base64 text) and, unless --detached, the "
       "input.",
       {{"key", "FILE", "the PEM key", true},
        Pass("pass", "the key's password"),
        Cert("the signer's certificate (DER, PEM or Base64 text)"),
        In("the data to sign"),
        {"detached", "", "leave the data out of the SignedData", false},
        Digest("sha1"),
        Out("the Base64 text of the SignedData")}},
      {"envelope",
       "Encrypt the input for the holder of the certificate and write the Base64 text of a PKCS#7 "
       "EnvelopedData. NAME is one of des-ede3-cbc, aes-128-cbc (the default), aes-192-cbc, "
       "aes-256-cbc.",
       {Cert("the recipient's certificate"),
        In("the data to encrypt"),
        {"cipher", "NAME", "the cipher (default aes-128-cbc)", false},
        Out("the Base64 text of the EnvelopedData")}},
      {"open-envelope",
       "Open the Base64 text of an EnvelopedData with the PEM key (and the recipient named by the "
       "certificate, when given) and write the data, with mode 0600.",
       {{"key", "FILE", "the recipient's PEM key", true},
        Pass("pass", "the key's password"),
        Cert("the recipient's certificate, to pick the recipient", false),
        In("the Base64 text of the EnvelopedData"),
        Out("the data, mode 0600")}},
      {"aes-encrypt", kAesDescription, AesOptions("the data", "the encrypted bytes")},
      {"aes-decrypt", kAesDescription, AesOptions("the encrypted bytes", "the data, mode 0600")},
      {"pbkdf2",
       "Derive a key and an IV with PBKDF2-HMAC-SHA1 and print each in lower-case hexadecimal on a "
       "line of its own (an empty line for a length of 0). N iterations from 1 to 16777216; key "
       "and IV lengths from 0 to 1024 bytes, together from 1 to 1024.",
       {Pass("pass", "the password"),
        {"salt", "HEX", "the salt in hexadecimal", true},
        {"iter", "N", "the iteration count", true},
        {"key-len", "N", "the key's length in bytes", true},
        {"iv-len", "N", "the IV's length in bytes", true}}},
      KeystoreSpec(),
  };
  return specs;
}

int RunCommand(const Invocation& invocation) {
  static const std::vector<std::pair<std::string, std::function<int(const Invocation&)>>> commands =
      {
          {"base64", RunBase64},
          {"gen-csr", RunGenCsr},
          {"csr", RunCsr},
          {"pkcs12-export", RunPkcs12Export},
          {"pkcs12-import", RunPkcs12Import},
          {"cert-info", RunCertInfo},
          {"sign", RunSign},
          {"envelope", RunEnvelope},
          {"open-envelope", RunOpenEnvelope},
          {"aes-encrypt", RunAesEncrypt},
          {"aes-decrypt", RunAesDecrypt},
          {"pbkdf2", RunPbkdf2},
          {"pkcs12-info", RunPkcs12Info},
          {"keystore", RunKeystore},
      };
  for (const auto& [name, run] : commands) {
    if (name == invocation.command) {
      return run(invocation);
    }
  }
  return PrintUsageError(invocation, "unknown command '" + invocation.command + "'");
}

}  // namespace tqcrypt
