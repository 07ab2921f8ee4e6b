// SPDX-License-Identifier: Apache-2.0
#include "password_source.h"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>

namespace orv::rasim {
namespace {

// EchoOff turns the terminal's echo off while a password is typed on standard input, when that
// is a terminal, and puts the old settings back when it ends.
class EchoOff {
 public:
  explicit EchoOff(const std::istream& in) {
    if (&in != &std::cin || ::isatty(STDIN_FILENO) != 1 || ::tcgetattr(STDIN_FILENO, &old_) != 0) {
      return;
    }
    termios quiet = old_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  termios old_{};
  bool active_ = false;
};

}  // namespace

bool ReadPasswordSource(const std::string& source, std::istream& in, std::string& password,
                        std::string& error) {
  constexpr size_t kMaxPassword = 1024;
  std::string value;
  if (source.rfind("env:", 0) == 0) {
    const char* text = std::getenv(source.substr(4).c_str());
    if (source.size() == 4 || !text) {
      error = "the environment variable " + source.substr(4) + " is not set";
      return false;
    }
    value = text;
  } else if (source.rfind("file:", 0) == 0) {
    std::ifstream file(source.substr(5));
    if (!file) {
      error = "cannot read the password file " + source.substr(5);
      return false;
    }
    std::getline(file, value);
  } else if (source == "stdin") {
    const EchoOff quiet(in);
    std::getline(in, value);
  } else {
    error = "a password source is env:NAME, file:PATH or stdin";
    return false;
  }
  if (!value.empty() && value.back() == '\r') value.pop_back();
  if (value.empty() || value.size() > kMaxPassword) {
    error = "the password is empty or longer than 1024 bytes";
    return false;
  }
  password = std::move(value);
  return true;
}

}  // namespace orv::rasim
