// SPDX-License-Identifier: Apache-2.0
#include "base/secret_source.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "base/file_descriptor.h"

namespace orv::base {
namespace {

// Turns a source text such as "env:NAME" into a Secret. SecretReader::Read matches the prefix,
// strips it and hands the rest to the function for that kind of source. Each of those ends in
// Line, which cuts the text to its first line, or in Fault, which records why there is none.
constexpr std::string_view kEnvPrefix = "env:";
constexpr std::string_view kFilePrefix = "file:";
constexpr std::string_view kStdin = "stdin";

std::string FirstLine(std::string_view text) {
  // Without a line feed, find gives npos and substr takes the whole text. Just one CR is dropped
  // after that: "pw\r\r\n" becomes "pw\r".
  std::string line(text.substr(0, text.find('\n')));
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  return line;
}

Secret Fault(SecretFault fault, std::string message) {
  Secret secret;
  secret.fault = fault;
  secret.message = std::move(message);
  return secret;
}

Secret Line(std::string_view text) {
  Secret secret;
  secret.value = FirstLine(text);
  return secret;
}

// EchoOff keeps a secret typed on a terminal off the screen while it lives, and puts the
// terminal back as it was when it ends. Anything but the process's own terminal is left alone.
class EchoOff {
 public:
  explicit EchoOff(const std::istream& in) {
    // The addresses are compared so that a reader on another stream leaves the terminal alone.
    // saved_ is filled by the last test, so nothing below may run unless all three pass.
    if (&in != &std::cin || ::isatty(STDIN_FILENO) != 1 ||
        ::tcgetattr(STDIN_FILENO, &saved_) != 0) {
      return;
    }
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // If the change is refused, active_ stays false and the destructor neither restores settings
    // nor prints a line feed.
    active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) {
      ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
      std::fputc('\n', stderr);  // the typed line feed was not shown either
    }
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

Secret FromEnvironment(std::string_view name) {
  const std::string variable(name);
  // An empty name counts as not set. A variable set to an empty text is found and gives an empty
  // secret.
  const char* value = variable.empty() ? nullptr : std::getenv(variable.c_str());
  if (value == nullptr) {
    return Fault(SecretFault::kNotSet, "the environment variable '" + variable + "' is not set");
  }
  return Line(value);
}

Secret FromFile(std::string_view path_text) {
  const std::string path(path_text);
  Secret secret;
  const FilePtr file(std::fopen(path.c_str(), "rbe"));
  std::string text;
  int c = EOF;
  // c keeps the reason the loop ended: a line feed for a finished line, or EOF for the end of the
  // file, a read error or a file that did not open.
  while (file && (c = std::fgetc(file.get())) != EOF && c != '\n') {
    text += static_cast<char>(c);
  }
  // Saved at once, because building the message below may change errno.
  const int error = errno;
  if (!file || std::ferror(file.get())) {
    secret = Fault(SecretFault::kUnreadable, "cannot read '" + path + "': " + std::strerror(error));
    // Fault returns a new Secret, so this field must be set after it; file is set after all the
    // branches for the same reason.
    secret.error_number = error;
  } else if (text.empty() && c == EOF) {
    // A file holding just a line feed does not come here: text is empty, but c is not EOF, so it
    // gives an empty secret.
    secret = Fault(SecretFault::kNoLine, "'" + path + "' holds no password");
  } else {
    secret = Line(text);
  }
  secret.file = path;
  return secret;
}

Secret FromStream(std::istream& in) {
  // Declared before the read so that the echo is off during getline and comes back on both
  // returns.
  const EchoOff echo_off(in);
  std::string line;
  if (!std::getline(in, line)) {
    return Fault(SecretFault::kNoLine, "standard input holds no password");
  }
  return Line(line);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool IsSecretSource(std::string_view text) {
  return StartsWith(text, kEnvPrefix) || StartsWith(text, kFilePrefix) || text == kStdin;
}

Secret SecretReader::Read(std::string_view source) const {
  if (StartsWith(source, kEnvPrefix)) {
    return FromEnvironment(source.substr(kEnvPrefix.size()));
  }
  if (StartsWith(source, kFilePrefix)) {
    return FromFile(source.substr(kFilePrefix.size()));
  }
  // Without a stream, "stdin" ends as kBadSource, although IsSecretSource accepts it.
  if (source == kStdin && in_ != nullptr) {
    return FromStream(*in_);
  }
  // The text is not repeated: it may well be the secret itself.
  return Fault(SecretFault::kBadSource,
               in_ != nullptr ? "a password source must be env:NAME, file:PATH or stdin; "
                                "passwords are never taken from the command line"
                              : "a password source must be env:NAME or file:PATH");
}

}  // namespace orv::base
