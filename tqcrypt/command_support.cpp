// SPDX-License-Identifier: Apache-2.0
#include "command_support.h"

#include <openssl/crypto.h>
#include <openssl/provider.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace tqcrypt {
namespace {

// ExplainMissingCipher says which part of OpenSSL is missing when the library reports that a
// cipher is not available: nearly always the legacy provider with the PKCS#12 algorithms.
void ExplainMissingCipher() {
  if (OSSL_PROVIDER_available(nullptr, "legacy") == 1) {
    std::fputs("tqcrypt: a cipher the file needs is not available in this OpenSSL\n", stderr);
    return;
  }
  const char* configured = std::getenv("OPENSSL_MODULES");
  const char* folder = configured != nullptr ? configured : OPENSSL_info(OPENSSL_INFO_MODULES_DIR);
  std::fprintf(stderr,
               "tqcrypt: OpenSSL's legacy provider, which holds the RC2 and PKCS#12 triple-DES "
               "algorithms of PKCS#12 files, could not be loaded from '%s'%s\n",
               folder != nullptr ? folder : "", configured != nullptr ? " (OPENSSL_MODULES)" : "");
}

}  // namespace

int LibraryFailure(int code) {
  std::fprintf(stderr, "error %d %s\n", code, TQErrorName(code));
  if (code == TQ_ERR_NO_CIPHER) {
    ExplainMissingCipher();
  }
  return kExitFailure;
}

int InputOutputFailure(const std::string& message) {
  std::fprintf(stderr, "tqcrypt: %s\n", message.c_str());
  return kExitFailure;
}

int PrintUsageError(const Invocation& invocation, const std::string& message) {
  std::fprintf(stderr, "tqcrypt: %s\n%s", message.c_str(),
               UsageHint(invocation.command, invocation.action).c_str());
  return kExitUsage;
}

int PrintUsageError(const std::string& message) { return PrintUsageError(Invocation{}, message); }

Step ReadInput(const Invocation& invocation, const std::string& option, TQBytes* out) {
  std::string error;
  const bool read = invocation.Has(option) ? ReadWholeFile(invocation.Get(option), out, &error)
                                           : ReadStandardInput(out, &error);
  return read ? Step{} : Step{InputOutputFailure(error)};
}

Step WriteOutput(const Invocation& invocation, const std::string& option, const TQBytes& data,
                 FileMode mode) {
  std::string error;
  const bool written = invocation.Has(option)
                           ? WriteWholeFile(invocation.Get(option), data, mode, &error)
                           : WriteStandardOutput(data, &error);
  return written ? Step{} : Step{InputOutputFailure(error)};
}

Step CheckOutputs(const Invocation& invocation, std::initializer_list<const char*> options) {
  for (const char* option : options) {
    std::string error;
    if (invocation.Has(option) && !CheckOutputPath(invocation.Get(option), &error)) {
      return {InputOutputFailure("--" + std::string(option) + ": " + error)};
    }
  }
  // One output written over another would leave only the last of them.
  for (auto first = options.begin(); first != options.end(); ++first) {
    for (auto second = first + 1; second != options.end(); ++second) {
      if (invocation.Has(*first) && invocation.Has(*second) &&
          SameOutputFile(invocation.Get(*first), invocation.Get(*second))) {
        return {PrintUsageError(invocation,
                                "--" + std::string(*first) + " and --" + std::string(*second) +
                                    " name the same file; give each output a file of its own")};
      }
    }
  }
  return {};
}

Step ReadPasswordOption(const orv::base::SecretReader& reader, const Invocation& invocation,
                        const std::string& option, std::string* password) {
  const orv::base::Secret secret = reader.Read(invocation.Get(option));
  switch (secret.fault) {
    case orv::base::SecretFault::kNone:
      *password = secret.value;
      return {};
    case orv::base::SecretFault::kBadSource:
      return {PrintUsageError(invocation, "--" + option + ": " + secret.message)};
    default:
      break;
  }
  return {InputOutputFailure("--" + option + ": " + secret.message)};
}

Step ReadIntOption(const Invocation& invocation, const std::string& option, int fallback, int min,
                   int max, int* value) {
  if (!invocation.Has(option)) {
    *value = fallback;
    return {};
  }
  const auto parsed = ParseInt(invocation.Get(option));
  if (!parsed || *parsed < min || *parsed > max) {
    return {PrintUsageError(invocation, "--" + option + " needs a whole number from " +
                                            std::to_string(min) + " to " + std::to_string(max))};
  }
  *value = *parsed;
  return {};
}

Step ReadDigestOption(const Invocation& invocation, int fallback, int* digest) {
  static const std::vector<std::pair<std::string, int>> kDigests = {
      {"md5", TQ_DIGEST_MD5},       {"sha1", TQ_DIGEST_SHA1},     {"sha224", TQ_DIGEST_SHA224},
      {"sha256", TQ_DIGEST_SHA256}, {"sha384", TQ_DIGEST_SHA384}, {"sha512", TQ_DIGEST_SHA512},
  };
  *digest = fallback;
  if (!invocation.Has("digest")) {
    return {};
  }
  const std::string given = invocation.Get("digest");
  for (const auto& [name, number] : kDigests) {
    if (given == name || given == std::to_string(number)) {
      *digest = number;
      return {};
    }
  }
  return {PrintUsageError(invocation,
                          "--digest must be one of md5, sha1, sha224, sha256, sha384, sha512 or "
                          "their numbers 1 to 6")};
}

std::optional<int> ParseInt(const std::string& text) {
  int value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (begin != end && *begin == '+') {
    ++begin;
  }
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  if (begin == end || ec != std::errc() || ptr != end) {
    return std::nullopt;
  }
  return value;
}

int PrintText(const std::string& text) {
  std::string error;
  return WriteStandardOutput(Bytes(text), &error) ? kExitOk : InputOutputFailure(error);
}

std::string SubjectText(const std::string& argument) {
  std::string text;
  for (std::size_t i = 0; i < argument.size(); ++i) {
    if (argument[i] == '\\' && i + 1 < argument.size() && argument[i + 1] == 'n') {
      text += '\n';
      ++i;
    } else {
      text += argument[i];
    }
  }
  return text;
}

std::string OneLine(const std::string& text) {
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\r\n") == 0) {
      line += ", ";
      ++i;
    } else {
      line += text[i];
    }
  }
  return line;
}

}  // namespace tqcrypt
