// SPDX-License-Identifier: Apache-2.0
// orv-rasim killed with SIGKILL while a client applies for certificates: every start on the same
// data folder afterwards serves it, and what it lists is whole, unique and fetchable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "rasim_load_support.h"
#include "service/account_ops.h"
#include "service/cert_ops.h"
#include "service/curl_transport.h"
#include "service/endpoints.h"
#include "support/rasim_process.h"
#include "support/test_support.h"

extern char** environ;

namespace orv::service {
namespace {

namespace fs = std::filesystem;
using orv::testing::CommandResult;
using orv::testing::RasimProcess;
using orv::testing::RunCommand;
using Clock = std::chrono::steady_clock;
using test_support::Split;

constexpr char kAccount[] = "K100000001";
constexpr char kPassword[] = "Kill-Test-Pass";

// KillableServer runs "orv-rasim --data DIR serve" itself, so that the test holds the process id
// and can end it with SIGKILL at a moment of its choosing.
class KillableServer {
 public:
  explicit KillableServer(const fs::path& data) {
    std::vector<std::string> args = {
        RasimProcess::BinaryPath(), "--data", data.string(), "serve", "--listen", "127.0.0.1:0"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    stdout_fd_ = out[0];
    if (pid_ > 0) ReadAddress();
  }
  ~KillableServer() {
    Kill();
    if (stdout_fd_ >= 0) close(stdout_fd_);
  }
  KillableServer(const KillableServer&) = delete;
  KillableServer& operator=(const KillableServer&) = delete;

  bool ok() const { return pid_ > 0 && !base_url_.empty(); }
  const std::string& base_url() const { return base_url_; }

  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  // The first line says where it listens; a restart on an existing folder is quick, so a few
  // seconds (more under the sanitizers) is plenty.
  void ReadAddress() {
    std::string line;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos && Clock::now() < deadline) {
      pollfd fd{stdout_fd_, POLLIN, 0};
      if (poll(&fd, 1, 100) <= 0) continue;
      char buffer[256];
      const ssize_t n = read(stdout_fd_, buffer, sizeof buffer);
      if (n <= 0) return;
      line.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string prefix = "listening on ";
    if (line.rfind(prefix, 0) != 0 || line.find('\n') == std::string::npos) return;
    base_url_ = line.substr(prefix.size(), line.find('\n') - prefix.size());
  }

  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  std::string base_url_;
};

// RemoveOnExit removes the folder a kept RasimProcess left behind.
struct RemoveOnExit {
  fs::path path;
  ~RemoveOnExit() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

TEST(RasimKillTest, KilledDuringApplicationsLeavesWholeFetchableRecords) {
  std::future<void> key = load_testing::PrepareKey();
  RemoveOnExit cleanup;
  fs::path data;
  {
    RasimProcess first;
    ASSERT_TRUE(first.ok()) << first.error();
    first.KeepDataDir();
    cleanup.path = first.temp_dir();
    data = first.data_dir();
    const CommandResult added =
        first.Admin({"account", "add", kAccount, "--pass", "stdin"}, std::string(kPassword) + "\n");
    ASSERT_EQ(added.exit_code, 0) << added.err;
    ASSERT_EQ(first.Stop(), 0);
  }
  const std::string ca_file = (data / "ca.pem").string();
  const std::string request = load_testing::RequestFor(kAccount);
  ASSERT_FALSE(request.empty());

  // Each round times one application (between the first two replies) and kills the server at a
  // fraction of that time after the second, so the kills land at different points of the
  // application in flight: its handshake, its checks, its commit, its reply.
  std::set<std::string> acknowledged;
  std::mutex acknowledged_mutex;
  int rounds = 0;
  for (const int percent : {30, 60, 85, 95}) {
    SCOPED_TRACE("kill at " + std::to_string(percent) + "% of an application");
    KillableServer server(data);
    ASSERT_TRUE(server.ok()) << "no start after a kill";
    ++rounds;
    const std::string proxy = server.base_url() + std::string(kProxyPath);
    CurlTransport transport(ca_file);
    ASSERT_TRUE(Login(transport, proxy, kAccount, kPassword).succeeded);

    std::atomic<int> applied{0};
    std::atomic<bool> stopped{false};
    std::string unexpected;  // read after the join
    std::thread client([&] {
      const auto deadline = Clock::now() + std::chrono::seconds(10);
      for (int i = 0; i < 200 && Clock::now() < deadline; ++i) {
        const HttpReply reply = transport.sendRequest(proxy, ApplyCertBody(kAccount, "", request));
        if (!reply.Arrived()) break;  // the kill
        const ServiceResult result = ReadResultReply(reply);
        if (!result.Succeeded()) {
          unexpected = "applycert answered " + std::to_string(result.code);
          break;
        }
        {
          std::lock_guard<std::mutex> lock(acknowledged_mutex);
          acknowledged.insert(result.value);
        }
        ++applied;
      }
      stopped = true;
    });
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    auto wait_for = [&](int count) {
      while (applied < count && Clock::now() < deadline && !stopped) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      return Clock::now();
    };
    const auto first_reply = wait_for(1);
    const auto second_reply = wait_for(2);
    std::this_thread::sleep_for((second_reply - first_reply) * percent / 100);
    server.Kill();
    client.join();
    ASSERT_EQ(unexpected, "");
    ASSERT_GE(applied, 2);
  }

  RasimProcess restarted(data, {});
  ASSERT_TRUE(restarted.ok()) << restarted.error();
  const CommandResult listed = restarted.Admin({"cert", "list", kAccount});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  std::set<std::string> ids;
  std::set<std::string> serials;
  std::vector<std::string> lines = Split(listed.out, '\n');
  ASSERT_EQ(lines.back(), "");
  lines.pop_back();
  for (const std::string& line : lines) {
    const std::vector<std::string> fields = Split(line, '\t');
    ASSERT_EQ(fields.size(), 7u) << line;
    EXPECT_TRUE(ids.insert(fields[0]).second) << "apply id listed twice: " << fields[0];
    EXPECT_TRUE(serials.insert(fields[3]).second) << "serial listed twice: " << fields[3];
    EXPECT_EQ(fields[1], "account") << line;
    EXPECT_EQ(fields[2], "0") << line;  // no issue delay: issued at once
    EXPECT_EQ(fields[4], kAccount) << line;
  }
  // An acknowledged application is never lost; at most the one in flight at each kill was stored
  // without its reply arriving.
  for (const std::string& id : acknowledged) EXPECT_TRUE(ids.count(id)) << "lost " << id;
  EXPECT_LE(ids.size(), acknowledged.size() + static_cast<std::size_t>(rounds));

  // Every listed certificate is fetchable and is the certificate its record names.
  const std::string proxy = restarted.base_url() + std::string(kProxyPath);
  CurlTransport transport(ca_file);
  ASSERT_TRUE(Login(transport, proxy, kAccount, kPassword).succeeded);
  for (const std::string& line : lines) {
    const std::vector<std::string> fields = Split(line, '\t');
    const ServiceResult fetched = FetchCert(transport, proxy, fields[0]);
    ASSERT_TRUE(fetched.Succeeded()) << fields[0] << ": " << fetched.code;
    const CommandResult facts =
        RunCommand({"sh", "-c",
                    "openssl base64 -d -A | openssl x509 -inform DER -noout -serial -subject "
                    "-nameopt RFC2253"},
                   fetched.value);
    EXPECT_EQ(facts.out, "serial=" + fields[3] + "\nsubject=C=TW,OU=ORV,CN=" + kAccount + "\n")
        << facts.err;
  }
  ASSERT_EQ(restarted.Stop(), 0);

  // The database itself, read by another SQLite: intact, and no rows the listing leaves out.
  const std::string db = (data / "rasim.db").string();
  const CommandResult check =
      RunCommand({"sqlite3", "-readonly", db,
                  std::string("PRAGMA integrity_check; PRAGMA foreign_key_check; SELECT count(*), "
                              "count(DISTINCT apply_id), count(DISTINCT serial) FROM "
                              "certificates WHERE account = '") +
                      kAccount + "';"});
  if (check.exit_code == -1 && check.err.rfind("cannot run", 0) == 0) {
    GTEST_SKIP() << "the sqlite3 command is not available";
  }
  const std::string count = std::to_string(ids.size());
  EXPECT_EQ(check.out, "ok\n" + count + "|" + count + "|" + count + "\n") << check.err;
}

}  // namespace
}  // namespace orv::service
