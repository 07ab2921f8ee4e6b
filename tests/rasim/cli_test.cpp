// SPDX-License-Identifier: Apache-2.0
// The command line: help, password sources and the account commands.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "rasim_test_util.h"
#include "support/rasim_process.h"

extern char** environ;

namespace orv::testing {
namespace {

class RasimCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orv-rasim-cli-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  CommandResult Run(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), {RasimProcess::BinaryPath(), "--data", (dir_ / "data").string()});
    return RunCommand(args, input);
  }

  std::filesystem::path dir_;
};

TEST_F(RasimCliTest, HelpDocumentsTheCommands) {
  CommandResult help = RunCommand({RasimProcess::BinaryPath(), "--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* text :
       {"--data DIR", "serve [--listen HOST:PORT] [--issue-delay SECONDS] [--validity-days N]",
        "listening on https://HOST:PORT", "account add ACCOUNT --pass SRC [--not-opened]",
        "account list", "env:NAME, file:PATH (first line), stdin", "fault set", "A123456789"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(RunCommand({RasimProcess::BinaryPath()}).exit_code, 2);
  EXPECT_EQ(Run({"dance"}).exit_code, 2);
}

TEST_F(RasimCliTest, AddsAccountsWithPasswordsFromEachSource) {
  setenv("ORV_RASIM_TEST_PASSWORD", "from-env", 1);
  WriteFile(dir_ / "password.txt", "from-file\nsecond line ignored\n");
  EXPECT_EQ(Run({"account", "add", "g100", "--pass", "env:ORV_RASIM_TEST_PASSWORD"}).exit_code, 0);
  EXPECT_EQ(Run({"account", "add", "G200", "--pass", "file:" + (dir_ / "password.txt").string(),
                 "--not-opened"})
                .exit_code,
            0);
  EXPECT_EQ(Run({"account", "add", "G300", "--pass", "stdin"}, "from-stdin\n").exit_code, 0);

  // The password itself is never an argument; a taken account cannot be added again.
  EXPECT_EQ(Run({"account", "add", "G400", "--pass", "literal"}).exit_code, 2);
  EXPECT_EQ(Run({"account", "add", "G500", "--pass", "env:ORV_RASIM_UNSET_VARIABLE"}).exit_code, 2);
  EXPECT_EQ(Run({"account", "add", "G100", "--pass", "stdin"}, "again\n").exit_code, 1);
  EXPECT_EQ(Run({"account", "add", "bad-name", "--pass", "stdin"}, "x\n").exit_code, 2);

  CommandResult list = Run({"account", "list"});
  EXPECT_EQ(list.exit_code, 0);
  EXPECT_EQ(list.out,
            "G100\topened\t0 certificate(s)\nG200\tnot-opened\t0 certificate(s)\n"
            "G300\topened\t0 certificate(s)\n");

  // Each source gave the password it holds: the server logs in with it.
  RasimProcess rasim(dir_ / "data", {});
  ASSERT_TRUE(rasim.ok()) << rasim.error();
  httplib::Client client(rasim.base_url());
  client.set_ca_cert_path(rasim.ca_file().c_str());
  client.enable_server_certificate_verification(true);
  for (auto [account, password] : {std::pair{"G100", "from-env"}, std::pair{"G200", "from-file"},
                                   std::pair{"G300", "from-stdin"}}) {
    auto reply =
        client.Post("/APRAWEB/proxy.jsp",
                    std::string("operation=login&account=") + account + "&pass=" + password,
                    "application/x-www-form-urlencoded");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "0\t登入成功") << account;
  }
}

TEST_F(RasimCliTest, RefusesBadServeOptions) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"serve", "--listen", "127.0.0.1"},
        std::vector<std::string>{"serve", "--listen", "127.0.0.1:70000"},
        std::vector<std::string>{"serve", "--validity-days", "0"},
        std::vector<std::string>{"serve", "--issue-delay", "soon"},
        std::vector<std::string>{"serve", "--login-lockout", "-1"},
        std::vector<std::string>{"serve", "--unknown"}}) {
    CommandResult result = Run(args);
    EXPECT_EQ(result.exit_code, 2) << args.back();
    EXPECT_TRUE(result.out.empty());
  }
}

// The conventions of a command-line program: --version, help per command, short usage errors
// (exit 2) that point at the help, --data anywhere and as --data=DIR, options as --name=VALUE,
// unknown options refused, and help that cannot be written reported.
TEST_F(RasimCliTest, CommandLineConventions) {
  const std::string binary = RasimProcess::BinaryPath();
  const std::string data = (dir_ / "data").string();
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out;  // a fragment of standard output ("" for none expected)
    std::string err;  // a fragment of standard error
  };
  const Case cases[] = {
      {{"--version"}, 0, "orv-rasim 1.", ""},
      {{"cert", "list", "--version"}, 0, "orv-rasim 1.", ""},
      {{"-h"}, 0, "orv-rasim COMMAND --help", ""},
      {{"serve", "--help"}, 0, "Usage: orv-rasim --data DIR serve [OPTIONS]", ""},
      {{"serve", "-h"}, 0, "--client-timeout SECONDS", ""},
      {{"account", "--help"}, 0, "passwd", ""},
      {{"fault", "set", "--help"}, 0, "OPERATION CODE", ""},
      {{"--data=" + data, "account", "add", "H100", "--pass=env:ORV_RASIM_TEST_PASSWORD"},
       0,
       "added H100",
       ""},
      {{"account", "list", "--data", data}, 0, "H100\topened", ""},
      {{"account", "list", "--data=" + data}, 0, "H100\topened", ""},
      {{"fault", "set", "login", "-5", "--times=2", "--data", data}, 0, "", ""},
      {{"--data", data, "fault", "list"}, 0, "login\t-5\t", ""},
      {{}, 2, "", "--data DIR and a command are required"},
      {{"account", "list"}, 2, "", "--data is required"},
      {{"--data", data, "dance"}, 2, "", "unknown command 'dance'"},
      {{"--data", data, "cert"}, 2, "", "cert needs one of its actions"},
      {{"--data", data, "account", "frob"}, 2, "", "unknown action 'frob' of account"},
      {{"--data", data, "account", "add", "--bogus"}, 2, "", "unexpected argument '--bogus'"},
      {{"--data", data, "serve", "--bogus"}, 2, "", "Try 'orv-rasim serve --help'"},
      {{"--data", data, "serve", "--no-login-check=yes"}, 2, "", "no-login-check"},
      {{"--data", data, "account", "list", "extra"}, 2, "", "extra"},
      {{"--data", data, "account", "open"}, 2, "", "ACCOUNT is required"},
  };
  setenv("ORV_RASIM_TEST_PASSWORD", "from-env", 1);
  for (const Case& c : cases) {
    std::vector<std::string> argv = c.args;
    argv.insert(argv.begin(), binary);
    const CommandResult result = RunCommand(argv);
    const std::string shown = argv.size() > 1 ? argv[1] + " ..." : "(no arguments)";
    EXPECT_EQ(result.exit_code, c.exit_code) << shown << "\n" << result.err;
    if (c.out.empty()) {
      EXPECT_EQ(result.out, "") << shown;
    } else {
      EXPECT_NE(result.out.find(c.out), std::string::npos) << shown << "\n" << result.out;
    }
    EXPECT_NE(result.err.find(c.err), std::string::npos) << shown << "\n" << result.err;
    if (c.exit_code == 2) {
      // A usage error is short: the error, a usage line and where the help is.
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 3) << result.err;
      EXPECT_NE(result.err.find("Usage: orv-rasim --data DIR"), std::string::npos) << result.err;
    }
  }
  for (const char* args : {"--help", "--version", "serve --help"}) {
    const CommandResult full =
        RunCommand({"sh", "-c", "exec \"$0\" " + std::string(args) + " >/dev/full", binary});
    EXPECT_EQ(full.exit_code, 1) << args;
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
  }
}

// A password typed on a terminal is not shown: "--pass stdin" turns the echo off while it reads
// and puts it back afterwards.
TEST_F(RasimCliTest, APasswordTypedOnATerminalIsNotEchoed) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  const int slave = open(terminal.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  std::vector<std::string> args = {RasimProcess::BinaryPath(),
                                   "--data",
                                   (dir_ / "data").string(),
                                   "account",
                                   "add",
                                   "E123456789",
                                   "--pass",
                                   "stdin"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, slave, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // Type only once the echo is off; a program that never turns it off echoes what is typed.
  termios settings{};
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (tcgetattr(slave, &settings) == 0 && (settings.c_lflag & ECHO) != 0 &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(write(master, "secret1\n", 8), 8);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(tcgetattr(slave, &settings), 0);
  EXPECT_NE(settings.c_lflag & ECHO, 0u) << "the echo was not put back";
  const int flags = fcntl(master, F_GETFL);
  fcntl(master, F_SETFL, flags | O_NONBLOCK);
  char echoed[64];
  const ssize_t read_back = read(master, echoed, sizeof echoed);
  EXPECT_LE(read_back, 0) << std::string(echoed, read_back > 0 ? read_back : 0);
  close(slave);
  close(master);
}

}  // namespace
}  // namespace orv::testing
