// SPDX-License-Identifier: Apache-2.0
#include "rasim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace orv::testing {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kStartTimeout = std::chrono::seconds(90);
constexpr auto kStopTimeout = std::chrono::seconds(20);

std::vector<char*> ArgvPointers(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// WaitForExit reaps |pid| within |limit|; it returns the exit status, or -1.
int WaitForExit(pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  while (true) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0 && errno != EINTR) return -1;
    if (Clock::now() >= deadline) return -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int Terminate(pid_t pid) {
  kill(pid, SIGTERM);
  int status = WaitForExit(pid, kStopTimeout);
  if (status == -2) {
    kill(pid, SIGKILL);
    status = WaitForExit(pid, std::chrono::seconds(10));
    return -1;
  }
  return status;
}

std::filesystem::path MakeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/orv-rasim-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& input,
                         std::chrono::seconds timeout) {
  CommandResult result;
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (argv.empty() || pipe2(in_pipe, O_CLOEXEC) != 0) return result;
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  auto pointers = ArgvPointers(argv);
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (spawned != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    result.err = std::string("cannot run ") + argv[0] + ": " + std::strerror(spawned);
    return result;
  }
  // Feed the input from a thread so a child that writes before reading cannot deadlock us.
  std::thread feeder([fd = in_pipe[1], input] {
    signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    while (written < input.size()) {
      ssize_t n = write(fd, input.data() + written, input.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      written += static_cast<size_t>(n);
    }
    close(fd);
  });
  auto deadline = Clock::now() + timeout;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  bool timed_out = false;
  while (open_count > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    int ready = poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  if (timed_out) {
    kill(pid, SIGKILL);
  }
  int status = WaitForExit(pid, std::chrono::seconds(30));
  feeder.join();
  result.exit_code = timed_out ? -1 : status;
  return result;
}

std::string RasimProcess::BinaryPath() { return ORV_RASIM_BINARY; }

RasimProcess::RasimProcess(std::vector<std::string> extra_serve_args) {
  temp_dir_ = MakeTempDir();
  if (temp_dir_.empty()) {
    error_ = "cannot create a temporary folder";
    return;
  }
  owns_temp_dir_ = true;
  data_dir_ = temp_dir_ / "data";
  Start(extra_serve_args);
}

RasimProcess::RasimProcess(std::filesystem::path data_dir,
                           std::vector<std::string> extra_serve_args)
    : data_dir_(std::move(data_dir)) {
  temp_dir_ = data_dir_.parent_path();
  Start(extra_serve_args);
}

void RasimProcess::Start(const std::vector<std::string>& extra_serve_args) {
  log_file_ = temp_dir_ / ("rasim-" + std::to_string(getpid()) + "-" +
                           std::to_string(Clock::now().time_since_epoch().count()) + ".log");
  std::vector<std::string> argv = {BinaryPath(), "--data",   data_dir_.string(),
                                   "serve",      "--listen", "127.0.0.1:0"};
  argv.insert(argv.end(), extra_serve_args.begin(), extra_serve_args.end());

  int out_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    error_ = "cannot create a pipe";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, log_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  auto pointers = ArgvPointers(argv);
  int spawned = posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  stdout_fd_ = out_pipe[0];
  if (spawned != 0) {
    pid_ = -1;
    error_ = "cannot start " + argv[0] + ": " + std::strerror(spawned);
    return;
  }

  // The first line of standard output says where the server listens.
  std::string line;
  auto deadline = Clock::now() + kStartTimeout;
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      error_ = "orv-rasim did not report its address in time";
      return;
    }
    pollfd fd{stdout_fd_, POLLIN, 0};
    int ready = poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char buffer[256];
    ssize_t n = read(stdout_fd_, buffer, sizeof buffer);
    if (n <= 0) {
      error_ = "orv-rasim ended before it listened; see " + log_file_.string();
      return;
    }
    line.append(buffer, static_cast<size_t>(n));
  }
  line.resize(line.find('\n'));
  const std::string prefix = "listening on https://";
  size_t colon = line.rfind(':');
  if (line.rfind(prefix, 0) != 0 || colon == std::string::npos) {
    error_ = "unexpected first line from orv-rasim: " + line;
    return;
  }
  port_ = std::atoi(line.c_str() + colon + 1);
  base_url_ = line.substr(std::string("listening on ").size());
  if (port_ <= 0) error_ = "no port in: " + line;
}

CommandResult RasimProcess::Admin(const std::vector<std::string>& args,
                                  const std::string& input) const {
  std::vector<std::string> argv = {BinaryPath(), "--data", data_dir_.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv, input);
}

int RasimProcess::Stop() {
  if (pid_ <= 0) return -1;
  int status = Terminate(pid_);
  pid_ = -1;
  return status;
}

RasimProcess::~RasimProcess() {
  Stop();
  if (stdout_fd_ >= 0) close(stdout_fd_);
  if (owns_temp_dir_ && !temp_dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(temp_dir_, ignored);
  }
}

}  // namespace orv::testing
