// SPDX-License-Identifier: Apache-2.0
// Test fixture: runs orv-rasim as a child process on a free loopback port with its own
// temporary data folder, and runs its admin commands against the same folder.
//
//   orv::testing::RasimProcess rasim;             // serve --listen 127.0.0.1:0
//   ASSERT_TRUE(rasim.ok()) << rasim.error();
//   rasim.base_url();   // "https://127.0.0.1:PORT"
//   rasim.ca_file();    // DIR/ca.pem, to trust the server and the certificates it issues
//   rasim.Admin({"fault", "set", "fetchcert", "3007"});
//
// The destructor stops the server (SIGTERM, then SIGKILL if it lingers), reaps it and removes
// the temporary folder it created.
#ifndef ORV_TESTS_SUPPORT_RASIM_PROCESS_H
#define ORV_TESTS_SUPPORT_RASIM_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace orv::testing {

// The outcome of running a program to its end.
struct CommandResult {
  int exit_code = -1;  // the exit status, or -1 when it did not run or end normally
  std::string out;
  std::string err;
};

// RunCommand runs |argv| (argv[0] looked up in PATH when it has no slash), feeds it |input| on
// standard input and collects both outputs. A program that outlives |timeout| is killed.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& input = "",
                         std::chrono::seconds timeout = std::chrono::seconds(120));

class RasimProcess {
 public:
  // Starts "orv-rasim --data DIR serve --listen 127.0.0.1:0 EXTRA..." with a new temporary
  // folder; DIR is a folder inside it that the server creates on first start.
  explicit RasimProcess(std::vector<std::string> extra_serve_args = {});
  // Starts on an existing data folder (a restart); the folder is left in place.
  RasimProcess(std::filesystem::path data_dir, std::vector<std::string> extra_serve_args);
  ~RasimProcess();

  RasimProcess(const RasimProcess&) = delete;
  RasimProcess& operator=(const RasimProcess&) = delete;

  bool ok() const { return pid_ > 0 && port_ > 0; }
  const std::string& error() const { return error_; }

  const std::string& base_url() const { return base_url_; }
  int port() const { return port_; }
  // The server's process id, for looking at it in /proc.
  pid_t pid() const { return pid_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  std::filesystem::path ca_file() const { return data_dir_ / "ca.pem"; }
  // The server's diagnostic output (one line per request) goes to this file.
  const std::filesystem::path& log_file() const { return log_file_; }

  // Admin runs "orv-rasim --data DIR ARGS..." against the same data folder.
  CommandResult Admin(const std::vector<std::string>& args, const std::string& input = "") const;

  // Stop sends SIGTERM, waits for the exit and returns the exit status (-1 if it was killed or
  // had already stopped). The data folder stays until the fixture is destroyed.
  int Stop();

  // KeepDataDir leaves the temporary folder in place after destruction, so that a second
  // fixture can restart on it; the caller removes it.
  void KeepDataDir() { owns_temp_dir_ = false; }
  const std::filesystem::path& temp_dir() const { return temp_dir_; }

  // The path of the built orv-rasim.
  static std::string BinaryPath();

 private:
  void Start(const std::vector<std::string>& extra_serve_args);

  std::filesystem::path temp_dir_;
  bool owns_temp_dir_ = false;
  std::filesystem::path data_dir_;
  std::filesystem::path log_file_;
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  int port_ = -1;
  std::string base_url_;
  std::string error_;
};

}  // namespace orv::testing

#endif  // ORV_TESTS_SUPPORT_RASIM_PROCESS_H
