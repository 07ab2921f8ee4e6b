// SPDX-License-Identifier: Apache-2.0
#include "password_source.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace tqcrypt {
namespace {

constexpr std::string_view kEnvPrefix = "env:";
constexpr std::string_view kFilePrefix = "file:";
constexpr std::string_view kStdin = "stdin";

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// ReadLine reads one line from |file| without its line ending. Returns false when the stream
// holds nothing more.
bool ReadLine(std::FILE* file, std::string* line) {
  line->clear();
  int c = 0;
  bool any = false;
  while ((c = std::fgetc(file)) != EOF) {
    any = true;
    if (c == '\n') {
      break;
    }
    *line += static_cast<char>(c);
  }
  if (!line->empty() && line->back() == '\r') {
    line->pop_back();
  }
  return any;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// EchoOff keeps a password typed on a terminal off the screen while it lives, and puts the
// terminal back as it was when it ends. Anything but a terminal is left alone.
class EchoOff {
 public:
  explicit EchoOff(std::FILE* input) : fd_(fileno(input)) {
    if (!isatty(fd_) || tcgetattr(fd_, &saved_) != 0) {
      return;
    }
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    active_ = tcsetattr(fd_, TCSANOW, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) {
      tcsetattr(fd_, TCSANOW, &saved_);
      std::fputc('\n', stderr);  // the typed line feed was not shown either
    }
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

}  // namespace

PasswordStatus PasswordReader::Read(const std::string& source, std::string* password,
                                    std::string* error) {
  if (StartsWith(source, kEnvPrefix)) {
    const std::string name = source.substr(kEnvPrefix.size());
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    if (value == nullptr) {
      *error = "the environment variable '" + name + "' is not set";
      return PasswordStatus::kUnreadable;
    }
    *password = value;
    return PasswordStatus::kOk;
  }
  if (StartsWith(source, kFilePrefix)) {
    const std::string path = source.substr(kFilePrefix.size());
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
      *error = "cannot read '" + path + "': " + std::strerror(errno);
      return PasswordStatus::kUnreadable;
    }
    if (!ReadLine(file.get(), password)) {
      *error = "'" + path + "' holds no password";
      return PasswordStatus::kUnreadable;
    }
    return PasswordStatus::kOk;
  }
  if (source == kStdin) {
    const EchoOff echo_off(stdin_);
    if (!ReadLine(stdin_, password)) {
      *error = "standard input holds no password";
      return PasswordStatus::kUnreadable;
    }
    return PasswordStatus::kOk;
  }
  // The text is not repeated: it may well be the password itself.
  *error =
      "a password source must be env:NAME, file:PATH or stdin; passwords are never taken "
      "from the command line";
  return PasswordStatus::kBadSource;
}

}  // namespace tqcrypt
