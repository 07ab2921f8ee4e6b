// SPDX-License-Identifier: Apache-2.0
// The steps every tqcrypt command is made of: reading inputs and passwords, writing outputs, and
// reporting a failure once, with the exit status it leads to.
#ifndef TQCRYPT_COMMAND_SUPPORT_H
#define TQCRYPT_COMMAND_SUPPORT_H

#include <initializer_list>
#include <optional>
#include <string>

#include "TQCryptoLib.h"
#include "base/secret_source.h"
#include "command_line.h"
#include "file_io.h"

namespace tqcrypt {

// Below 512 bits OpenSSL refuses the key anyway; above 16384 a single request runs for minutes
// and OpenSSL will not use the key.
constexpr int kMinKeyBits = 512;
constexpr int kMaxKeyBits = 16384;

enum ExitStatus : int {
  kExitOk = 0,
  kExitFailure = 1,
  kExitUsage = 2,
};

// Step carries either success or the exit status a failed step has already reported.
struct Step {
  int status = kExitOk;
  bool ok() const { return status == kExitOk; }
};

// LibraryFailure prints "error CODE NAME" (and what is missing, for TQ_ERR_NO_CIPHER) to
// standard error and returns kExitFailure.
int LibraryFailure(int code);

// InputOutputFailure prints |message| to standard error and returns kExitFailure.
int InputOutputFailure(const std::string& message);

// PrintUsageError prints |message|, a usage line and where the help is (that of the command of
// |invocation|, when given) to standard error and returns kExitUsage.
int PrintUsageError(const Invocation& invocation, const std::string& message);
int PrintUsageError(const std::string& message);

// ReadInput reads the file named by |option|, or standard input when the option is absent.
Step ReadInput(const Invocation& invocation, const std::string& option, TQBytes* out);

// WriteOutput writes the file named by |option| whole (see WriteWholeFile), or standard output
// when the option is absent.
Step WriteOutput(const Invocation& invocation, const std::string& option, const TQBytes& data,
                 FileMode mode);

// CheckOutputs refuses, before any work is done, output paths that cannot be written, so that
// a command never stops halfway with one of its files written, and two options that name the
// same file.
Step CheckOutputs(const Invocation& invocation, std::initializer_list<const char*> options);

// ReadPasswordOption reads the password whose source the value of |option| names.
Step ReadPasswordOption(const orv::base::SecretReader& reader, const Invocation& invocation,
                        const std::string& option, std::string* password);

// ReadIntOption reads a whole number from |min| to |max|, or |fallback| when the option is
// absent; anything else is a usage error.
Step ReadIntOption(const Invocation& invocation, const std::string& option, int fallback, int min,
                   int max, int* value);

// ReadDigestOption reads --digest, given by name (md5, sha1, ... sha512) or by the library's
// number (1 to 6), or |fallback| when it is absent; anything else is a usage error.
Step ReadDigestOption(const Invocation& invocation, int fallback, int* digest);

// ParseInt reads a whole decimal integer, optionally signed.
std::optional<int> ParseInt(const std::string& text);

// PrintText writes |text| to standard output.
int PrintText(const std::string& text);

// SubjectText turns the two characters "\n" into line feeds, so that a multi-entry subject
// fits in one shell argument.
std::string SubjectText(const std::string& argument);

// OneLine joins the CR LF separated entries of a name text with ", ".
std::string OneLine(const std::string& text);

inline TQBytes Bytes(const std::string& text) { return TQBytes(text.begin(), text.end()); }

}  // namespace tqcrypt

#endif  // TQCRYPT_COMMAND_SUPPORT_H
