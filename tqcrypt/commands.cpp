#include "commands.h"

#include <functional>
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
  return ReadIntOption(invocation, "digest", kDefaultDigest, TQ_DIGEST_MD5, TQ_DIGEST_SHA512,
                       digest);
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
  PasswordReader passwords(stdin);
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
  PasswordReader passwords(stdin);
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
  PasswordReader passwords(stdin);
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
  PasswordReader passwords(stdin);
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
      return PrintUsageError(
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

const std::vector<CommandSpec>& CommandSpecs() {
  static const std::vector<CommandSpec> specs = {
      {"base64", {"encode", "decode"}, {}, {"in", "out"}},
      {"gen-csr", {}, {"bits", "subject", "pass", "key-out", "csr-out"}, {"digest"}},
      {"csr", {}, {"key", "pass", "subject", "csr-out"}, {"digest"}},
      {"pkcs12-export", {}, {"key", "key-pass", "cert", "pfx-pass", "out"}, {}},
      {"pkcs12-import", {}, {"in", "pfx-pass", "key-out", "cert-out"}, {"key-pass"}},
      {"cert-info", {}, {"in"}, {"field"}},
      {"sign", {}, {"key", "pass", "cert", "in", "out"}, {"digest"}, {"detached"}},
      {"envelope", {}, {"cert", "in", "out"}, {"cipher"}},
      {"open-envelope", {}, {"key", "pass", "in", "out"}, {"cert"}},
      {"aes-encrypt", {}, {"key", "iv", "in", "out"}, {}},
      {"aes-decrypt", {}, {"key", "iv", "in", "out"}, {}},
      {"pbkdf2", {}, {"pass", "salt", "iter", "key-len", "iv-len"}, {}},
      {"pkcs12-info", {}, {"in", "pfx-pass"}, {}},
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
  return PrintUsageError("unknown command '" + invocation.command + "'");
}

}  // namespace tqcrypt
