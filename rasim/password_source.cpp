// SPDX-License-Identifier: Apache-2.0
#include "rasim/password_source.h"

#include "base/secret_source.h"

namespace orv::rasim {
namespace {

constexpr size_t kMaxPassword = 1024;
constexpr const char* kEmptyOrLong = "the password is empty or longer than 1024 bytes";

// Why |source| gave no password, in the words orv-rasim has always used.
std::string Reason(const std::string& source, const base::Secret& secret) {
  switch (secret.fault) {
    case base::SecretFault::kNotSet:
      return "the environment variable " + source.substr(4) + " is not set";
    case base::SecretFault::kUnreadable:
      return "cannot read the password file " + secret.file;
    case base::SecretFault::kNoLine:
      return kEmptyOrLong;
    case base::SecretFault::kBadSource:
    case base::SecretFault::kNone:
      break;
  }
  return "a password source is env:NAME, file:PATH or stdin";
}

}  // namespace

bool ReadPasswordSource(const std::string& source, std::istream& in, std::string& password,
                        std::string& error) {
  base::Secret secret = base::SecretReader(in).Read(source);
  if (!secret.ok()) {
    error = Reason(source, secret);
    return false;
  }
  if (secret.value.empty() || secret.value.size() > kMaxPassword) {
    error = kEmptyOrLong;
    return false;
  }
  password = std::move(secret.value);
  return true;
}

}  // namespace orv::rasim
