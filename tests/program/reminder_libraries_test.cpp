// SPDX-License-Identifier: Apache-2.0
// The expiry check loads no window toolkit: while `--check-expiry --print` runs, started as the
// timer starts it and as a customer types it, the libraries its process maps are read from
// /proc/PID/maps. So many records are printed that the check is still writing into a pipe the test
// has not read yet when the maps are taken.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kRecords = 3000;  // about 300 KB of table, several times what a pipe holds

// MappedLibraries names the shared objects |pid| maps ("libQt6Core.so.6").
std::set<std::string> MappedLibraries(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> names;
  for (std::string line; std::getline(maps, line);) {
    const std::size_t slash = line.rfind('/');
    if (slash != std::string::npos && line.find(".so", slash) != std::string::npos) {
      names.insert(line.substr(slash + 1));
    }
  }
  return names;
}

bool MapsOneOf(const std::set<std::string>& libraries, const std::string& prefix) {
  for (const std::string& name : libraries) {
    if (name.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

struct CheckRun {
  std::set<std::string> libraries;  // mapped while the table was being written
  int status = -1;
  std::string out;
};

class ReminderLibrariesTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orv-reminder-libraries.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    home_ = pattern;
    ASSERT_EQ(::mkdir((home_ + "/orv-certtool").c_str(), 0700), 0);
    std::ofstream records(home_ + "/orv-certtool/certificates");
    records << "orv-certtool certificates 1\n";
    for (int i = 0; i < kRecords; ++i) {
      char account[16];
      std::snprintf(account, sizeof account, "A1%08d", i);
      records << account << "\t01A2B3\t20300101000000+0000\t0\t0\t" << home_ << "/" << account
              << "_ORV.pfx\n";
    }
  }
  void TearDown() override { std::system(("rm -rf '" + home_ + "'").c_str()); }

  // run starts |program| --check-expiry --print without a display and reads its maps once the
  // table has begun to arrive, then the rest of the table.
  CheckRun run(const std::string& program) {
    int out[2];
    if (::pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    std::vector<std::string> environment{"XDG_STATE_HOME=" + home_,
                                         "XDG_CONFIG_HOME=" + home_,
                                         "XDG_RUNTIME_DIR=" + home_,
                                         "HOME=" + home_,
                                         "LANG=C.UTF-8",
                                         "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string check = "--check-expiry", print = "--print", name = program;
    char* argv[] = {name.data(), check.data(), print.data(), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    CheckRun result;
    if (spawned == 0) {
      pollfd ready{.fd = out[0], .events = POLLIN, .revents = 0};
      if (::poll(&ready, 1, 60'000) == 1) result.libraries = MappedLibraries(pid);
      char buffer[65536];
      for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        result.out.append(buffer, n);
      int status = 0;
      ::waitpid(pid, &status, 0);
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::close(out[0]);
    return result;
  }

  std::string home_;
};

TEST_P(ReminderLibrariesTest, TheCheckMapsQtCoreButNeitherQtGuiNorQtWidgets) {
  const CheckRun check = run(GetParam());
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.out.rfind("ACCOUNT\tDAYS_LEFT\tNOT_AFTER\tSTATE\tPATH\n", 0), 0u);
  EXPECT_EQ(std::count(check.out.begin(), check.out.end(), '\n'), kRecords + 1);
  // Read from the running check, not from a process that had already gone.
  ASSERT_TRUE(MapsOneOf(check.libraries, "libQt6Core.so")) << "no maps read";
  EXPECT_TRUE(MapsOneOf(check.libraries, "libQt6DBus.so"));
  EXPECT_FALSE(MapsOneOf(check.libraries, "libQt6Gui.so"));
  EXPECT_FALSE(MapsOneOf(check.libraries, "libQt6Widgets.so"));
}

// As the timer and the login start it, and as orv-certtool --check-expiry runs it.
INSTANTIATE_TEST_SUITE_P(Starts, ReminderLibrariesTest,
                         ::testing::Values(ORV_CERTTOOL_REMINDER, ORV_CERTTOOL),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.index == 0 ? "Reminder" : "Tool");
                         });

}  // namespace
