// SPDX-License-Identifier: Apache-2.0
// Password sources in the style of the openssl pass-phrase arguments, without the forms that put
// the password itself on the command line:
//   env:NAME   the value of the environment variable NAME
//   file:PATH  the first line of the file PATH
//   stdin      the next line of standard input
// A line ends at LF; a CR right before it is dropped too.
#ifndef TQCRYPT_PASSWORD_SOURCE_H
#define TQCRYPT_PASSWORD_SOURCE_H

#include <cstdio>
#include <string>

namespace tqcrypt {

enum class PasswordStatus {
  kOk,
  kBadSource,   // the source text is not one of the forms above: a usage error
  kUnreadable,  // the source is well-formed but gives no password
};

// PasswordReader reads passwords from their sources. Several "stdin" sources in one run read
// successive lines, as the openssl command does.
class PasswordReader {
 public:
  explicit PasswordReader(std::FILE* standard_input) : stdin_(standard_input) {}

  // Read sets |*password| from |source|; on failure |*error| explains why.
  PasswordStatus Read(const std::string& source, std::string* password, std::string* error);

 private:
  std::FILE* stdin_;
};

}  // namespace tqcrypt

#endif  // TQCRYPT_PASSWORD_SOURCE_H
