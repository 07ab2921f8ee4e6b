// SPDX-License-Identifier: Apache-2.0
// Passwords and PINs read from the source a user names, never from the command line itself:
//   env:NAME   the environment variable NAME
//   file:PATH  the file PATH
//   stdin      standard input, with the terminal's echo off while a person types
// Every source gives one line: the text up to the first LF, a CR right before it dropped. An
// empty line is an empty secret; whether that will do is the caller's to say.
#ifndef ORV_BASE_SECRET_SOURCE_H
#define ORV_BASE_SECRET_SOURCE_H

#include <istream>
#include <string>
#include <string_view>

namespace orv::base {

enum class SecretFault {
  kNone,
  kBadSource,   // not one of the forms above (or "stdin" where there is none): a usage error
  kNotSet,      // env:NAME names a variable that is not set
  kUnreadable,  // file:PATH cannot be opened or read
  kNoLine,      // the file or standard input holds nothing at all
};

// Secret is what one source gave: its line, or the fault and a message saying why not.
struct Secret {
  SecretFault fault = SecretFault::kNone;
  std::string value;     // the line, when fault is kNone
  std::string message;   // for a person, when fault is not kNone
  std::string file;      // the PATH of a file: source, whatever the outcome
  int error_number = 0;  // the errno value of kUnreadable
  bool ok() const { return fault == SecretFault::kNone; }
};

// SecretReader reads secrets from their sources. Several "stdin" sources in one run read
// successive lines. A reader made without a stream offers no "stdin" source at all (a library
// must not wait on a terminal).
class SecretReader {
 public:
  SecretReader() = default;
  explicit SecretReader(std::istream& standard_input) : in_(&standard_input) {}

  // Read reads |source|. The echo is turned off only when the stream is std::cin and standard
  // input is a terminal.
  Secret Read(std::string_view source) const;

 private:
  std::istream* in_ = nullptr;
};

// IsSecretSource tells whether |text| has one of the forms above (by its prefix alone), so that
// an option may take either a value or a source of it.
bool IsSecretSource(std::string_view text);

}  // namespace orv::base

#endif  // ORV_BASE_SECRET_SOURCE_H
