// SPDX-License-Identifier: Apache-2.0
#include "crypto_commands.h"

#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TQCryptoLib.h"
#include "base/hex.h"
#include "cert_input.h"
#include "command_support.h"
#include "internal/pkcs12_inspect.h"

namespace tqcrypt {
namespace {

constexpr int kNotUsed = 0;
constexpr int kSignDefaultDigest = TQ_DIGEST_SHA1;
constexpr int kDefaultCipher = TQ_CIPHER_AES_128_CBC;
constexpr std::size_t kAesBlock = 16;
// PBKDF2 bounds: the largest count of the published test vectors, and the library's 1024-byte
// derivation buffer for key and IV together.
constexpr int kMaxIterations = 16777216;
constexpr int kMaxDerivedBytes = 1024;

// Choice maps the names an option accepts to the library's numbers.
using Choice = std::vector<std::pair<std::string, int>>;

const Choice& CipherNames() {
  static const Choice names = {
      {"des-ede3-cbc", TQ_CIPHER_DES_EDE3_CBC},
      {"aes-128-cbc", TQ_CIPHER_AES_128_CBC},
      {"aes-192-cbc", TQ_CIPHER_AES_192_CBC},
      {"aes-256-cbc", TQ_CIPHER_AES_256_CBC},
  };
  return names;
}

Step ReadChoice(const Invocation& invocation, const std::string& option, const Choice& choice,
                int fallback, int* value) {
  *value = fallback;
  if (!invocation.Has(option)) {
    return {};
  }
  std::string known;
  for (const auto& [name, number] : choice) {
    if (invocation.Get(option) == name) {
      *value = number;
      return {};
    }
    known += (known.empty() ? "" : ", ") + name;
  }
  return {PrintUsageError(invocation, "--" + option + " must be one of " + known)};
}

// ReadHexOption reads hex bytes from the option's value, or from the source it names; a length
// other than those of |lengths| is a usage error.
Step ReadHexOption(const orv::base::SecretReader& reader, const Invocation& invocation,
                   const std::string& option, const std::vector<std::size_t>& lengths,
                   const std::string& what, TQBytes* bytes) {
  std::string text = invocation.Get(option);
  // A source keeps a key off the command line, where other users can see it.
  if (orv::base::IsSecretSource(text)) {
    if (Step s = ReadPasswordOption(reader, invocation, option, &text); !s.ok()) {
      return s;
    }
  }
  std::optional<TQBytes> parsed = orv::base::HexDecode(text);
  if (!parsed) {
    return {PrintUsageError(invocation, "--" + option + " needs hexadecimal digits, two per byte")};
  }
  bool fits = false;
  for (const std::size_t length : lengths) {
    fits = fits || parsed->size() == length;
  }
  if (!fits) {
    return {PrintUsageError(invocation, "--" + option + " needs " + what)};
  }
  *bytes = std::move(*parsed);
  return {};
}

Step ReadCertificateOption(const Invocation& invocation, TQBytes* der) {
  TQBytes file;
  if (Step s = ReadInput(invocation, "cert", &file); !s.ok()) {
    return s;
  }
  if (const int rc = CertificateDer(file, der); rc != TQ_OK) {
    return {LibraryFailure(rc)};
  }
  return {};
}

}  // namespace

int RunSign(const Invocation& invocation) {
  if (Step s = CheckOutputs(invocation, {"out"}); !s.ok()) {
    return s.status;
  }
  int digest = 0;
  if (Step s = ReadDigestOption(invocation, kSignDefaultDigest, &digest); !s.ok()) {
    return s.status;
  }
  TQBytes key;
  TQBytes cert_file;
  TQBytes content;
  if (Step s = ReadInput(invocation, "key", &key); !s.ok()) {
    return s.status;
  }
  if (Step s = ReadInput(invocation, "cert", &cert_file); !s.ok()) {
    return s.status;
  }
  if (Step s = ReadInput(invocation, "in", &content); !s.ok()) {
    return s.status;
  }
  const orv::base::SecretReader passwords(std::cin);
  std::string password;
  if (Step s = ReadPasswordOption(passwords, invocation, "pass", &password); !s.ok()) {
    return s.status;
  }
  TQBytes cert_text;
  if (const int rc = CertificateText(cert_file, &cert_text); rc != TQ_OK) {
    return LibraryFailure(rc);
  }
  const int flags = invocation.Has("detached") ? TQ_PKCS7_DETACHED : 0;
  TQBytes signed_data;
  if (const int rc = TQSign2(&key, &password, &cert_text, &content, flags, digest, &signed_data);
      rc != TQ_OK) {
    return LibraryFailure(rc);
  }
  return WriteOutput(invocation, "out", signed_data, FileMode::kNormal).status;
}

int RunEnvelope(const Invocation& invocation) {
  if (Step s = CheckOutputs(invocation, {"out"}); !s.ok()) {
    return s.status;
  }
  int cipher = 0;
  if (Step s = ReadChoice(invocation, "cipher", CipherNames(), kDefaultCipher, &cipher); !s.ok()) {
    return s.status;
  }
  TQBytes cert;
  if (Step s = ReadCertificateOption(invocation, &cert); !s.ok()) {
    return s.status;
  }
  TQBytes data;
  if (Step s = ReadInput(invocation, "in", &data); !s.ok()) {
    return s.status;
  }
  TQBytes envelope;
  if (const int rc = TQCertEncrypt(&cert, &data, cipher, &envelope); rc != TQ_OK) {
    return LibraryFailure(rc);
  }
  return WriteOutput(invocation, "out", envelope, FileMode::kNormal).status;
}

int RunOpenEnvelope(const Invocation& invocation) {
  if (Step s = CheckOutputs(invocation, {"out"}); !s.ok()) {
    return s.status;
  }
  TQBytes key;
  if (Step s = ReadInput(invocation, "key", &key); !s.ok()) {
    return s.status;
  }
  std::optional<TQBytes> cert;
  if (invocation.Has("cert")) {
    cert.emplace();
    if (Step s = ReadCertificateOption(invocation, &*cert); !s.ok()) {
      return s.status;
    }
  }
  TQBytes envelope;
  if (Step s = ReadInput(invocation, "in", &envelope); !s.ok()) {
    return s.status;
  }
  const orv::base::SecretReader passwords(std::cin);
  std::string password;
  if (Step s = ReadPasswordOption(passwords, invocation, "pass", &password); !s.ok()) {
    return s.status;
  }
  TQBytes data;
  if (const int rc =
          TQCertDecrypt(&key, &password, cert ? &*cert : nullptr, &envelope, kNotUsed, &data);
      rc != TQ_OK) {
    return LibraryFailure(rc);
  }
  return WriteOutput(invocation, "out", data, FileMode::kPrivate).status;
}

namespace {

int RunAes(const Invocation& invocation, bool encrypt) {
  if (Step s = CheckOutputs(invocation, {"out"}); !s.ok()) {
    return s.status;
  }
  const orv::base::SecretReader sources(std::cin);
  TQBytes key;
  TQBytes iv;
  if (Step s = ReadHexOption(sources, invocation, "key", {16, 24, 32}, "16, 24 or 32 bytes", &key);
      !s.ok()) {
    return s.status;
  }
  if (Step s = ReadHexOption(sources, invocation, "iv", {kAesBlock}, "16 bytes", &iv); !s.ok()) {
    return s.status;
  }
  TQBytes input;
  if (Step s = ReadInput(invocation, "in", &input); !s.ok()) {
    return s.status;
  }
  TQBytes output;
  const int rc = encrypt ? TQaes_cbc_encrypt(&key, &iv, &input, kNotUsed, &output)
                         : TQaes_cbc_decrypt(&key, &iv, &input, kNotUsed, &output);
  if (rc != TQ_OK) {
    return LibraryFailure(rc);
  }
  return WriteOutput(invocation, "out", output, encrypt ? FileMode::kNormal : FileMode::kPrivate)
      .status;
}

}  // namespace

int RunAesEncrypt(const Invocation& invocation) { return RunAes(invocation, true); }

int RunAesDecrypt(const Invocation& invocation) { return RunAes(invocation, false); }

int RunPbkdf2(const Invocation& invocation) {
  int iterations = 0;
  int key_length = 0;
  int iv_length = 0;
  if (Step s = ReadIntOption(invocation, "iter", 0, 1, kMaxIterations, &iterations); !s.ok()) {
    return s.status;
  }
  if (Step s = ReadIntOption(invocation, "key-len", 0, 0, kMaxDerivedBytes, &key_length); !s.ok()) {
    return s.status;
  }
  if (Step s = ReadIntOption(invocation, "iv-len", 0, 0, kMaxDerivedBytes, &iv_length); !s.ok()) {
    return s.status;
  }
  if (key_length + iv_length < 1 || key_length + iv_length > kMaxDerivedBytes) {
    return PrintUsageError(invocation, "--key-len and --iv-len together need from 1 to " +
                                           std::to_string(kMaxDerivedBytes) + " bytes");
  }
  const std::optional<TQBytes> salt = orv::base::HexDecode(invocation.Get("salt"));
  if (!salt) {
    return PrintUsageError(invocation, "--salt needs hexadecimal digits, two per byte");
  }
  const orv::base::SecretReader passwords(std::cin);
  std::string password;
  if (Step s = ReadPasswordOption(passwords, invocation, "pass", &password); !s.ok()) {
    return s.status;
  }
  TQBytes key(static_cast<std::size_t>(key_length));
  TQBytes iv(static_cast<std::size_t>(iv_length));
  if (const int rc = TQPKCS5_PBKDF2_gen_keyiv(&password, &*salt, iterations, &key, &iv);
      rc != TQ_OK) {
    return LibraryFailure(rc);
  }
  return PrintText(orv::base::HexEncode(key) + "\n" + orv::base::HexEncode(iv) + "\n");
}

}  // namespace tqcrypt
