// SPDX-License-Identifier: Apache-2.0
// The data folder of orv-rasim: who may read it, and what a start finds in it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "rasim_test_util.h"
#include "support/rasim_process.h"
#include "support/test_support.h"

extern char** environ;

namespace orv::testing {
namespace {

namespace fs = std::filesystem;

// Modes maps every entry below |dir| (relative path) to its permission bits.
std::map<std::string, unsigned> Modes(const fs::path& dir) {
  std::map<std::string, unsigned> modes;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    struct stat info {};
    if (lstat(entry.path().c_str(), &info) == 0) {
      modes[fs::relative(entry.path(), dir).string()] = info.st_mode & 07777;
    }
  }
  return modes;
}

void ExpectOwnerOnly(const fs::path& data) {
  struct stat info {};
  ASSERT_EQ(stat(data.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u) << data;
  const auto modes = Modes(data);
  EXPECT_TRUE(modes.count("rasim.db") && modes.count("demo/C123456789_ORV.pfx"));
  for (const auto& [name, mode] : modes) {
    EXPECT_EQ(mode, fs::is_directory(data / name) ? 0700u : 0600u) << name;
  }
}

void OpenUp(const fs::path& data) {
  fs::permissions(data, static_cast<fs::perms>(0755));
  for (const auto& entry : fs::recursive_directory_iterator(data)) {
    fs::permissions(entry.path(), static_cast<fs::perms>(entry.is_directory() ? 0755 : 0644));
  }
}

// A folder that already exists, or one an earlier run left open to everyone, becomes the
// owner's only: the database holds password hashes and the folder PFX files and keys.
TEST(RasimDataFolderTest, ExistingFolderAndItsFilesBecomeOwnerOnly) {
  test_support::TempDir temp;
  const fs::path data = temp.path() / "data";
  fs::create_directory(data);
  fs::permissions(data, static_cast<fs::perms>(0755));
  for (int run = 0; run < 2; ++run) {
    RasimProcess rasim(data, {});
    ASSERT_TRUE(rasim.ok()) << rasim.error();
    EXPECT_EQ(rasim.Stop(), 0);
    ExpectOwnerOnly(data);
    OpenUp(data);
  }
}

TEST(RasimDataFolderTest, RefusesAFolderOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  test_support::TempDir temp;
  const fs::path data = temp.path() / "data";
  fs::create_directory(data);
  fs::permissions(data, static_cast<fs::perms>(0755));
  ASSERT_EQ(chown(data.c_str(), 65534, 65534), 0);
  const CommandResult result = RunCommand(
      {RasimProcess::BinaryPath(), "--data", data.string(), "serve", "--listen", "127.0.0.1:0"}, "",
      std::chrono::seconds(20));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("belongs to another user"), std::string::npos) << result.err;
  EXPECT_TRUE(fs::is_empty(data));
  struct stat info {};
  ASSERT_EQ(stat(data.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
}

// ExpectDemoDataOnce checks what a complete first start leaves: the four demo accounts and
// their certificates exactly once, and demo PFX files that hold the account certificate the
// database lists, issued by the CA that ca.pem names.
void ExpectDemoDataOnce(const RasimProcess& rasim) {
  EXPECT_EQ(rasim.Admin({"account", "list"}).out,
            "A123456789\topened\t0 certificate(s)\nB123456789\tnot-opened\t0 certificate(s)\n"
            "C123456789\topened\t4 certificate(s)\nD123456789\topened\t1 certificate(s)\n");
  for (const std::string account : {"C123456789", "D123456789"}) {
    const std::string listed = rasim.Admin({"cert", "list", account}).out;
    const std::string pfx = (rasim.data_dir() / "demo" / (account + "_ORV.pfx")).string();
    const std::string pem =
        Openssl({"pkcs12", "-in", pfx, "-passin", "pass:demo1234", "-nokeys", "-clcerts"});
    const std::string serial = Openssl({"x509", "-noout", "-serial"}, pem);
    ASSERT_GT(serial.size(), 8u) << account;
    EXPECT_NE(listed.find("\taccount\t"), std::string::npos);
    EXPECT_NE(listed.find(serial.substr(7, serial.size() - 8)), std::string::npos)
        << account << " PFX holds a certificate the database does not list";
    const fs::path issued = rasim.temp_dir() / (account + ".pem");
    WriteFile(issued, pem);
    // D123456789's certificate has expired on purpose: the chain is what counts here.
    EXPECT_EQ(
        Openssl({"verify", "-no_check_time", "-CAfile", rasim.ca_file().string(), issued.string()}),
        issued.string() + ": OK\n");
  }
}

// A first start killed after the root CA was written, with half an issuing key left in its
// temporary file, is started over instead of refusing the folder.
TEST(RasimFirstStartTest, IncompleteCaFilesAreMadeAgain) {
  test_support::TempDir temp;
  const fs::path data = temp.path() / "data";
  fs::create_directory(data);
  Openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
           "-subj", "/CN=left over", "-keyout", (data / "root-ca.key").string(), "-out",
           (data / "root-ca.pem").string()});
  WriteFile(data / "issuing-ca.key.tmp", "-----BEGIN PRIVATE KEY-----\nMIGHAgEAMBMG");
  RasimProcess rasim(data, {});
  ASSERT_TRUE(rasim.ok()) << rasim.error() << ReadFile(rasim.log_file());
  ExpectDemoDataOnce(rasim);
}

// ShimSettings loads the fault shim into the programs started while it lives, with its settings
// from |settings| (names without the FAULT_SHIM_ prefix).
class ShimSettings {
 public:
  explicit ShimSettings(const std::map<std::string, std::string>& settings) {
    Set("LD_PRELOAD", ORV_FAULT_SHIM);
    // A sanitized program wants its runtime first; the shim is not instrumented.
    const char* asan = std::getenv("ASAN_OPTIONS");
    Set("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
    for (const auto& [name, value] : settings) Set("FAULT_SHIM_" + name, value);
  }
  ~ShimSettings() {
    for (const auto& [name, old] : saved_) {
      if (old) {
        setenv(name.c_str(), old->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  ShimSettings(const ShimSettings&) = delete;
  ShimSettings& operator=(const ShimSettings&) = delete;

 private:
  void Set(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// FirstCallPerFile reads the shim's log ("N KIND PATH" lines) and gives the number of the first
// call of each kind to each file, temporary files (NAME.XXXXXX) taken as the file they replace.
std::vector<int> FirstCallPerFile(const std::string& log) {
  std::vector<int> numbers;
  std::set<std::string> seen;
  std::istringstream lines(log);
  int number = 0;
  std::string kind, path;
  while (lines >> number >> kind >> path) {
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos && path.size() - dot == 7 &&
        path.find('/', dot) == std::string::npos && fs::path(path.substr(0, dot)).has_extension()) {
      path.resize(dot);
    }
    if (seen.insert(kind + " " + path).second) numbers.push_back(number);
  }
  return numbers;
}

// A first start whose write fails, whichever file it was for (the CA keys and certificates, the
// server's, the database, the demo PFX files), leaves a folder that the next start completes.
// Each file's first write and its rename into place are failed in turn.
TEST(RasimFirstStartTest, AFirstStartWhoseWriteFailsIsCompletedByTheNext) {
  std::string log;
  {
    test_support::TempDir temp;
    const fs::path data = temp.path() / "data";
    const fs::path counted = temp.path() / "calls.log";
    {
      ShimSettings shim(
          {{"CALLS", "write,rename"}, {"UNDER", data.string() + "/"}, {"LOG", counted.string()}});
      RasimProcess rasim(data, {});
      ASSERT_TRUE(rasim.ok()) << rasim.error();
    }
    log = ReadFile(counted);
  }
  const std::vector<int> numbers = FirstCallPerFile(log);
  ASSERT_GT(numbers.size(), 12u) << log;
  for (const int at : numbers) {
    SCOPED_TRACE("call " + std::to_string(at) + " failed");
    test_support::TempDir temp;
    const fs::path data = temp.path() / "data";
    {
      ShimSettings shim({{"CALLS", "write,rename"},
                         {"UNDER", data.string() + "/"},
                         {"AT", std::to_string(at)},
                         {"ACTION", "fail"}});
      RasimProcess failing(data, {});  // may serve when the write was not needed to
    }
    RasimProcess rasim(data, {});
    ASSERT_TRUE(rasim.ok()) << rasim.error() << ReadFile(rasim.log_file());
    ExpectDemoDataOnce(rasim);
  }
}

// SpawnAndKill starts "orv-rasim --data DIR serve" and kills it with SIGKILL after |delay|.
void SpawnAndKill(const fs::path& data, std::chrono::milliseconds delay) {
  const std::string binary = RasimProcess::BinaryPath();
  std::vector<std::string> args = {binary,  "--data",   data.string(),
                                   "serve", "--listen", "127.0.0.1:0"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0);
  std::this_thread::sleep_for(delay);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

// kill -9 at several moments of a first start (spread over the time a whole one takes): the
// next start completes it, with the demo data exactly once.
TEST(RasimFirstStartTest, AFirstStartKilledAtAnyMomentIsCompletedByTheNext) {
  std::chrono::milliseconds whole{0};
  {
    const auto started = std::chrono::steady_clock::now();
    RasimProcess timing;
    ASSERT_TRUE(timing.ok()) << timing.error();
    whole = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  started);
  }
  for (const int percent : {20, 45, 70, 90}) {
    test_support::TempDir temp;
    const fs::path data = temp.path() / "data";
    SpawnAndKill(data, whole * percent / 100);
    RasimProcess rasim(data, {});
    ASSERT_TRUE(rasim.ok()) << "killed at " << percent << "%: " << rasim.error()
                            << ReadFile(rasim.log_file());
    SCOPED_TRACE("killed at " + std::to_string(percent) + "% of " + std::to_string(whole.count()) +
                 " ms");
    ExpectDemoDataOnce(rasim);
  }
}

}  // namespace
}  // namespace orv::testing
