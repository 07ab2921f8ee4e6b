// SPDX-License-Identifier: Apache-2.0
// Helpers shared by the tests: temporary folders and files, running commands (the `openssl`
// command as an independent oracle), cutting their output into pieces, and a port nobody listens
// on. Header-only, so that any test program can use it without linking.
#ifndef ORV_TESTS_SUPPORT_TEST_SUPPORT_H
#define ORV_TESTS_SUPPORT_TEST_SUPPORT_H

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// TempDir creates a fresh private folder and removes it with everything in it when destroyed.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/orv-test-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) {
      path_ = pattern;
    }
  }
  ~TempDir() {
    if (!path_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(path_, ignored);
    }
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TempDir& operator=(TempDir&& other) = delete;

  bool ok() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }
  // File returns the path of |name| inside the folder, as a string for command lines.
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline bool WriteFile(const std::string& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

inline bool WriteFile(const std::string& path, const std::string& data) {
  return WriteFile(path, data.data(), data.size());
}

inline bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& data) {
  return WriteFile(path, data.data(), data.size());
}

// ReadFile returns the whole file, or an empty string when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  const std::string text = ReadFile(path);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

inline std::string ToString(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

inline std::vector<std::uint8_t> ToBytes(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// FileMode is the permission bits of |path| (0777), or -1 when it cannot be read.
inline int FileMode(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 0777) : -1;
}

// ShellQuote wraps |arg| in single quotes for /bin/sh, so paths and passwords pass unchanged.
inline std::string ShellQuote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

struct CommandResult {
  int exit_code = -1;  // the command's exit status, or -1 when it could not be run
  std::string out;     // everything it wrote to stdout
  std::string err;     // everything it wrote to stderr
};

// RunCommand runs |command| with /bin/sh, feeding it |input| on stdin, and collects its exit
// status and output. The command line is taken as it stands: quote arguments with ShellQuote.
inline CommandResult RunCommand(const std::string& command, const std::string& input = {}) {
  CommandResult result;
  TempDir dir;
  if (!dir.ok() || !WriteFile(dir.File("stdin"), input)) {
    return result;
  }
  const std::string line = "( " + command + " ) <" + ShellQuote(dir.File("stdin")) + " >" +
                           ShellQuote(dir.File("stdout")) + " 2>" + ShellQuote(dir.File("stderr"));
  const int status = std::system(line.c_str());
  if (status != -1 && WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  }
  result.out = ReadFile(dir.File("stdout"));
  result.err = ReadFile(dir.File("stderr"));
  return result;
}

// Split cuts |text| at every |separator|; a text ending in one gives an empty last piece.
inline std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// Lines is |text| line by line without the line ends; a last line end adds no empty line.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// ClosedPort is a loopback port that nobody listens on: it was free a moment ago and is closed.
inline int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// TqcryptPath is the built tqcrypt that the test program runs as a user does (its compile
// definition TQCRYPT_PATH), or empty where it is not built.
inline std::string TqcryptPath() {
#ifdef TQCRYPT_PATH
  return TQCRYPT_PATH;
#else
  return {};
#endif
}

// HaveOpenssl tells whether the `openssl` command can be run.
inline bool HaveOpenssl() {
  static const bool have = RunCommand("openssl version").exit_code == 0;
  return have;
}

}  // namespace test_support

// Skips the current test when the `openssl` command is not installed.
#define SKIP_WITHOUT_OPENSSL()                                \
  do {                                                        \
    if (!::test_support::HaveOpenssl()) {                     \
      GTEST_SKIP() << "the openssl command is not available"; \
    }                                                         \
  } while (false)

#endif  // ORV_TESTS_SUPPORT_TEST_SUPPORT_H
