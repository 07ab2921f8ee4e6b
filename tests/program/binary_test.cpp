// SPDX-License-Identifier: Apache-2.0
// The built orv-certtool itself, as a user starts it: the command-line answers without a display,
// a launch with no reply to the version request on the offscreen platform, X11 and Wayland, and
// an application for a certificate on Wayland, where a test plugin plays the user
// (box_answerer.cpp).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_delegate.h"
#include "app/ver_detect.h"
#include "service/endpoints.h"
#include "support/rasim_process.h"
#include "support/test_support.h"

namespace orv {
namespace {

using test_support::ClosedPort;
using test_support::Lines;

// Where the started program shows its windows.
enum class Display {
  kNone,       // no display at all, as in a terminal without a desktop
  kOffscreen,  // Qt's offscreen platform
  kVirtualX,   // a virtual X server (Xvfb), as on a desktop
  kWayland,    // a Wayland compositor named by WAYLAND_DISPLAY among the settings, without X
};

// Runs the program on |display| with |settings| (NAME=VALUE) on top of the test's environment,
// without its display, proxy exceptions, logging rules, web engine flags or input method. The
// program speaks as in a plain C locale with no settings file, whatever the user running the tests
// chose.
testing::CommandResult RunTool(const std::vector<std::string>& settings,
                               const std::vector<std::string>& arguments,
                               Display display = Display::kNone,
                               std::chrono::seconds timeout = std::chrono::seconds(60)) {
  std::vector<std::string> argv;
  if (display == Display::kVirtualX) argv = {"xvfb-run", "-a", "-s", "-screen 0 1280x800x24"};
  argv.push_back("env");
  for (const char* name :
       {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "NO_PROXY", "no_proxy", "QT_LOGGING_RULES",
        "QTWEBENGINE_CHROMIUM_FLAGS", "QT_IM_MODULE", "LANGUAGE", "LC_ALL", "LC_MESSAGES"}) {
    argv.insert(argv.end(), {"-u", name});
  }
  if (display != Display::kVirtualX) argv.insert(argv.end(), {"-u", "DISPLAY"});
  argv.push_back("LANG=C.UTF-8");
  // No test reaches the session bus of the user running the tests.
  argv.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/orv-binary-test-bus");
  argv.push_back("XDG_CONFIG_HOME=" + (std::filesystem::temp_directory_path() /
                                       ("orv-binary-test-no-config-" + std::to_string(::getpid())))
                                          .string());
  if (display == Display::kOffscreen) argv.push_back("QT_QPA_PLATFORM=offscreen");
  if (display == Display::kVirtualX) argv.push_back("QT_QPA_PLATFORM=xcb");
  if (display == Display::kWayland) argv.push_back("QT_QPA_PLATFORM=wayland");
  argv.insert(argv.end(), settings.begin(), settings.end());
  argv.push_back(ORV_CERTTOOL);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return testing::RunCommand(argv, "", timeout);
}

TEST(BinaryTest, HelpAndVersionNeedNoDisplay) {
  const testing::CommandResult version = RunTool({}, {"--version"});
  EXPECT_EQ(version.exit_code, 0) << version.err;
  EXPECT_EQ(version.out, "orv-certtool " + std::string(app::kBuiltInVersion) + "\n");
  EXPECT_EQ(version.err, "");

  const testing::CommandResult help = RunTool({}, {"--help"});
  EXPECT_EQ(help.exit_code, 0) << help.err;
  EXPECT_NE(help.out.find("用法：orv-certtool [--lang zh_TW|en] [test] [notrenew]"),
            std::string::npos)
      << help.out;
  EXPECT_NE(help.out.find("orv-certtool --check-expiry [--print]"), std::string::npos) << help.out;
  EXPECT_EQ(help.err, "");
}

// The command line's conventions: unknown options are refused with a short usage (exit 2), Qt's
// own options and "notrenew" in any form are taken, and an answer that cannot be written is a
// failure.
TEST(BinaryTest, TheCommandLineFollowsTheConventions) {
  for (const std::vector<std::string>& refused :
       {std::vector<std::string>{"-V"}, {"--bogus"}, {"test", "--check"}, {"-x", "--help"}}) {
    const testing::CommandResult run = RunTool({}, refused);
    EXPECT_EQ(run.exit_code, 2) << refused.front() << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_LE(Lines(run.err).size(), 3u) << run.err;
    EXPECT_NE(run.err.find("orv-certtool --help"), std::string::npos) << run.err;
  }
  for (const std::vector<std::string>& taken :
       {std::vector<std::string>{"-platform", "offscreen", "--version"},
        {"--notrenew", "-reverse", "--version"},
        {"test", "-h"}}) {
    const testing::CommandResult run = RunTool({}, taken);
    EXPECT_EQ(run.exit_code, 0) << taken.front() << run.err;
  }
  const testing::CommandResult help = RunTool({}, {"-h"});
  for (const char* named : {"-h, --help", "--lang=CODE", "-platform", "SSL_CERT_FILE", "LANG"}) {
    EXPECT_NE(help.out.find(named), std::string::npos) << named;
  }
  for (const char* asked : {"--help", "--version"}) {
    const testing::CommandResult full =
        testing::RunCommand({"sh", "-c", "exec \"$0\" \"$1\" >/dev/full", ORV_CERTTOOL, asked});
    EXPECT_NE(full.exit_code, 0) << asked << " to a full disk";
  }
}

// The interface language: --lang, else the settings file, else the user's languages; Traditional
// Chinese whenever none of them asks for English. Each case has a settings folder of its own.
class LanguageTest : public ::testing::Test {
 protected:
  LanguageTest()
      : config_(std::filesystem::temp_directory_path() /
                ("orv-binary-test-config-" + std::to_string(::getpid()))) {}
  ~LanguageTest() override { std::filesystem::remove_all(config_); }

  // helpIsEnglish runs "--help" with |locale| settings and |arguments| and tells which language
  // it answered in.
  bool helpIsEnglish(std::vector<std::string> locale, std::vector<std::string> arguments = {}) {
    locale.push_back("XDG_CONFIG_HOME=" + config_.string());
    arguments.push_back("--help");
    const testing::CommandResult help = RunTool(locale, arguments);
    EXPECT_EQ(help.exit_code, 0) << help.err;
    const bool english = help.out.rfind("Usage: orv-certtool [--lang zh_TW|en]", 0) == 0;
    EXPECT_TRUE(english || help.out.rfind("用法：orv-certtool [--lang zh_TW|en]", 0) == 0)
        << help.out;
    return english;
  }
  std::filesystem::path settingsFile() const {
    return config_ / "orv-certtool" / "orv-certtool.conf";
  }

  std::filesystem::path config_;
};

TEST_F(LanguageTest, TheCommandLineOrTheLocaleChoosesTheLanguage) {
  const struct {
    const char* name;
    std::vector<std::string> locale;
    std::vector<std::string> arguments;
    bool english;
  } cases[] = {
      {"C locale", {}, {}, false},
      {"English LANG", {"LANG=en_US.UTF-8"}, {}, true},
      {"LANGUAGE=en", {"LANGUAGE=en"}, {}, true},
      {"Taiwan", {"LANG=zh_TW.UTF-8"}, {}, false},
      {"no translation", {"LANG=de_DE.UTF-8"}, {}, false},
      {"LC_ALL over LANG", {"LANG=zh_TW.UTF-8", "LC_ALL=en_GB.UTF-8"}, {}, true},
      {"French, then English", {"LANGUAGE=fr:en", "LANG=fr_FR.UTF-8"}, {}, true},
      {"--lang zh_TW in English", {"LANG=en_US.UTF-8"}, {"--lang", "zh_TW"}, false},
      {"--lang=en", {"LANG=zh_TW.UTF-8"}, {"--lang=en"}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(helpIsEnglish(c.locale, c.arguments), c.english) << c.name;
    std::filesystem::remove_all(config_);
  }
}

TEST_F(LanguageTest, TheChosenLanguageIsKeptForTheNextStarts) {
  ASSERT_EQ(
      RunTool({"XDG_CONFIG_HOME=" + config_.string()}, {"--lang", "en", "--version"}).exit_code, 0);
  std::ifstream saved(settingsFile());
  const std::string text{std::istreambuf_iterator<char>(saved), std::istreambuf_iterator<char>()};
  EXPECT_NE(text.find("language=en"), std::string::npos) << text;
  EXPECT_TRUE(helpIsEnglish({"LANG=zh_TW.UTF-8"}));

  EXPECT_FALSE(helpIsEnglish({}, {"--lang", "zh_TW"}));
  EXPECT_FALSE(helpIsEnglish({"LANG=en_US.UTF-8"})) << "the saved choice wins over the locale";
}

// A choice that cannot be kept is said, in the chosen language; a relative XDG_CONFIG_HOME is
// ignored, as the XDG rules say, so nothing lands below the current folder.
TEST_F(LanguageTest, AChoiceThatCannotBeKeptIsSaid) {
  std::filesystem::create_directories(config_);
  std::ofstream(config_ / "orv-certtool") << "a file where the settings folder belongs";
  const testing::CommandResult run =
      RunTool({"XDG_CONFIG_HOME=" + config_.string()}, {"--lang", "en", "--version"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.err.find("could not be kept"), std::string::npos) << run.err;

  const std::filesystem::path folder = config_ / "cwd";
  std::filesystem::create_directories(folder);
  const testing::CommandResult relative = testing::RunCommand(
      {"sh", "-c",
       "cd \"$1\" && XDG_CONFIG_HOME=relative HOME=\"$1/home\" exec \"$0\" --lang en --version",
       ORV_CERTTOOL, folder.string()});
  EXPECT_EQ(relative.exit_code, 0) << relative.err;
  EXPECT_FALSE(std::filesystem::exists(folder / "relative"));
  EXPECT_TRUE(std::filesystem::exists(folder / "home/.config/orv-certtool/orv-certtool.conf"));
}

TEST_F(LanguageTest, AnUnknownLanguageIsRefusedAndNothingIsKept) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--lang", "fr"}, {"--lang=zh"}, {"--lang"}}) {
    const testing::CommandResult run = RunTool({"XDG_CONFIG_HOME=" + config_.string()}, arguments);
    EXPECT_EQ(run.exit_code, 2) << arguments.back();
    EXPECT_NE(run.err.find("zh_TW"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(settingsFile()));
}

struct LaunchRun {
  testing::CommandResult run;
  std::string boxes;  // what the box answerer noted
};

// ToolFolders is a home and a desktop session's runtime folder of the test's own, removed
// afterwards, and the settings that start the program in them: every request goes to |proxy|, the
// box answerer notes what the boxes say in a file of the folder.
class ToolFolders {
 public:
  explicit ToolFolders(const std::string& name)
      : home_(std::filesystem::temp_directory_path() /
              ("orv-binary-test-" + name + "-" + std::to_string(::getpid()))) {
    // The runtime folder is private to its user, as a desktop session's is.
    std::filesystem::create_directories(runtime());
    std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
  }
  ~ToolFolders() { std::filesystem::remove_all(home_); }
  ToolFolders(const ToolFolders&) = delete;
  ToolFolders& operator=(const ToolFolders&) = delete;

  std::filesystem::path home() const { return home_; }
  std::filesystem::path runtime() const { return home_ / "runtime"; }

  std::vector<std::string> settings(const std::string& proxy,
                                    const std::string& box_log = "boxes.txt") const {
    std::vector<std::string> environment = {"QT_PLUGIN_PATH=" ORV_TEST_PLUGIN_DIR,
                                            "QT_QPA_GENERIC_PLUGINS=orvboxanswerer",
                                            "ORV_TEST_BOX_LOG=" + (home_ / box_log).string(),
                                            "HTTPS_PROXY=" + proxy,
                                            "https_proxy=" + proxy,
                                            "HOME=" + home_.string(),
                                            "XDG_RUNTIME_DIR=" + runtime().string()};
    // The web engine refuses its sandbox to root, as run.sh knows.
    if (::getuid() == 0) environment.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");
    return environment;
  }

  std::string boxes(const std::string& box_log = "boxes.txt") const {
    std::ifstream in(home_ / box_log);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path home_;
};

// LaunchWithoutReply starts the program in test mode on |display| with every request going to a
// proxy nobody listens on, so the version request brings no reply; the box answerer plays the
// user, with |settings| (NAME=VALUE) of its own.
LaunchRun LaunchWithoutReply(Display display, const std::vector<std::string>& settings = {}) {
  const ToolFolders folders("launch");
  std::vector<std::string> environment =
      folders.settings("http://127.0.0.1:" + std::to_string(ClosedPort()));
  environment.insert(environment.end(), settings.begin(), settings.end());
  LaunchRun launch{RunTool(environment, {"test"}, display), ""};
  launch.boxes = folders.boxes();
  return launch;
}

// ExpectOnlyOwnLines checks that the terminal holds only the tool's own diagnostic lines.
void ExpectOnlyOwnLines(const std::string& err) {
  const std::regex own_line(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} orv-certtool\[\d+\] .*)");
  for (const std::string& line : Lines(err)) {
    // The offscreen platform's own note on a limit of its own; a desktop's platform has none.
    if (line == "This plugin does not support propagateSizeHints()") continue;
    // The web engine's answer to QTWEBENGINE_DISABLE_SANDBOX, which a test run as root sets.
    if (line == "Sandboxing disabled by user." && ::getuid() == 0) continue;
    EXPECT_TRUE(std::regex_match(line, own_line)) << line;
  }
}

// In an English session the same launch speaks English: the program installs its translation
// before the first box.
TEST(BinaryTest, LaunchInAnEnglishSessionAlertsInEnglish) {
  const auto [run, boxes] = LaunchWithoutReply(Display::kOffscreen, {"LANG=en_US.UTF-8"});

  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> seen = Lines(boxes);
  ASSERT_EQ(seen.size(), 2u) << boxes;
  EXPECT_EQ(seen[0].rfind("Error: Cannot connect to the certificate service. Please check your "
                          "network connection.\t",
                          0),
            0u)
      << seen[0];
  EXPECT_EQ(seen[1].rfind("\tThe tool's version could not be checked.", 0), 0u) << seen[1];
}

// No reply to the version request: the error in Chinese, then the update dialog saying the
// version could not be checked, then exit status 0. No web view was needed, so neither the web
// engine nor the graphics context it shares was ever loaded. The terminal holds only the tool's
// own diagnostic lines.
TEST(BinaryTest, LaunchWithoutReplyAlertsThenEndsWithStatusZeroAfterTheUpdateDialog) {
  const auto [run, boxes] = LaunchWithoutReply(Display::kOffscreen);

  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> seen = Lines(boxes);
  ASSERT_EQ(seen.size(), 2u) << boxes;
  const std::string at_rest = "no web engine, no shared graphics context";
  EXPECT_EQ(seen[0], "error 無法連線至憑證服務，請確認網路連線是否正常。\t\t\t" + at_rest);
  const std::string home_page = service::BuiltInServiceBases().production + "/RAWEB/index.jsp";
  EXPECT_EQ(seen[1].rfind("\t" + std::string(app::kVersionUncheckedText.source) + "\t", 0), 0u)
      << seen[1];
  EXPECT_NE(seen[1].find("href=\"" + home_page + "\""), std::string::npos) << seen[1];
  EXPECT_TRUE(seen[1].ends_with("\t" + at_rest)) << seen[1];
  ExpectOnlyOwnLines(run.err);
}

// On a desktop's display, the web engine's start, its graphics set-up and a page shown in a web
// pane leave the terminal to the tool's own lines too: the user opens the environment page while
// the first box is up.
TEST(BinaryTest, AWebPaneLeavesTheTerminalQuiet) {
  const auto [run, boxes] =
      LaunchWithoutReply(Display::kVirtualX,
                         {"ORV_TEST_WEB_PANE=envDetectButton", "ORV_TEST_WEB_VIEW=detect_webview"});

  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> seen = Lines(boxes);
  ASSERT_EQ(seen.size(), 3u) << boxes;
  EXPECT_EQ(seen[0], "page loaded");
  EXPECT_TRUE(seen[1].ends_with("\tweb engine loaded, shared graphics context")) << seen[1];
  ExpectOnlyOwnLines(run.err);
}

// HeadlessWeston is a Wayland compositor without screen or X server, listening on a socket of a
// runtime folder of its own; it ends with the object.
class HeadlessWeston {
 public:
  HeadlessWeston()
      : runtime_(std::filesystem::temp_directory_path() /
                 ("orv-weston-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(runtime_);
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      ::execlp("weston", "weston", "--backend=headless-backend.so", "--socket=wayland-orv",
               "--idle-time=0", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Up once its socket exists; gone if it ended first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(socket()) && std::chrono::steady_clock::now() < deadline &&
           ::waitpid(pid_, nullptr, WNOHANG) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~HeadlessWeston() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove_all(runtime_);
  }
  HeadlessWeston(const HeadlessWeston&) = delete;
  HeadlessWeston& operator=(const HeadlessWeston&) = delete;

  // socket is the compositor's socket; an absolute WAYLAND_DISPLAY reaches it from any runtime
  // folder.
  std::filesystem::path socket() const { return runtime_ / "wayland-orv"; }

 private:
  std::filesystem::path runtime_;
  pid_t pid_ = -1;
};

// In a Wayland session with no X server at all, the program comes up on the compositor through
// Qt's Wayland platform: its boxes appear there and are answered, and it ends cleanly. Qt aborts
// when the platform asked for cannot start, so the boxes prove it ran on Wayland.
TEST(BinaryTest, LaunchInAWaylandSessionShowsItsBoxesThere) {
  const HeadlessWeston weston;
  ASSERT_TRUE(std::filesystem::exists(weston.socket())) << "weston did not start";
  const auto [run, boxes] =
      LaunchWithoutReply(Display::kWayland, {"WAYLAND_DISPLAY=" + weston.socket().string()});

  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> seen = Lines(boxes);
  ASSERT_EQ(seen.size(), 2u) << boxes << run.err;
  EXPECT_EQ(seen[0].rfind("error 無法連線至憑證服務", 0), 0u) << seen[0];
  EXPECT_EQ(seen[1].rfind("\t" + std::string(app::kVersionUncheckedText.source) + "\t", 0), 0u)
      << seen[1];
  ExpectOnlyOwnLines(run.err);
}

// The web views work on Wayland too: the environment page, opened while the first box is up,
// loads in its pane on the compositor, and the program ends cleanly after the update dialog. The
// boxes are not counted: on Wayland, Qt makes the main window anew for the first web view, and
// the box open over it then closes unanswered.
TEST(BinaryTest, AWebPaneLoadsInAWaylandSession) {
  const HeadlessWeston weston;
  ASSERT_TRUE(std::filesystem::exists(weston.socket())) << "weston did not start";
  const auto [run, boxes] = LaunchWithoutReply(
      Display::kWayland, {"WAYLAND_DISPLAY=" + weston.socket().string(),
                          "ORV_TEST_WEB_PANE=envDetectButton", "ORV_TEST_WEB_VIEW=detect_webview"});

  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> seen = Lines(boxes);
  ASSERT_GE(seen.size(), 2u) << boxes << run.err;
  EXPECT_EQ(seen.front(), "page loaded") << boxes;
  EXPECT_EQ(seen.back().rfind("\t" + std::string(app::kVersionUncheckedText.source) + "\t", 0), 0u)
      << seen.back();
  EXPECT_TRUE(seen.back().ends_with("\tweb engine loaded, shared graphics context")) << seen.back();
  ExpectOnlyOwnLines(run.err);
}

// TunnelProxy is an HTTP proxy on a loopback port that answers every CONNECT with a tunnel to
// |target_port| on the loopback address, whatever host was asked for: the program's built-in test
// address then reaches the test's own service. It ends with the object.
class TunnelProxy {
 public:
  explicit TunnelProxy(int target_port) : target_port_(target_port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptAll(); });
  }
  ~TunnelProxy() {
    stop_ = true;
    acceptor_.join();
    for (std::thread& relay : relays_) relay.join();
    ::close(listener_);
  }
  TunnelProxy(const TunnelProxy&) = delete;
  TunnelProxy& operator=(const TunnelProxy&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  static sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
  }
  static bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
      const ssize_t written = ::send(fd, data, size, MSG_NOSIGNAL);
      if (written <= 0) return false;
      data += written;
      size -= static_cast<size_t>(written);
    }
    return true;
  }

  // Both wait in poll with a short time-out so that they notice the end.
  void acceptAll() {
    pollfd waiting{listener_, POLLIN, 0};
    while (!stop_) {
      if (::poll(&waiting, 1, 100) <= 0) continue;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) relays_.emplace_back([this, client] { relay(client); });
    }
  }
  void relay(int client) {
    std::string head;
    char buffer[16384];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) {
        ::close(client);
        return;
      }
      head.append(buffer, static_cast<size_t>(got));
    }
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in target = Loopback(target_port_);
    const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
    const std::string early = head.substr(head.find("\r\n\r\n") + 4);
    if (::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0 &&
        WriteAll(client, established.data(), established.size()) &&
        WriteAll(server, early.data(), early.size())) {
      pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      bool open = true;
      while (open && !stop_) {
        if (::poll(ends, 2, 100) <= 0) continue;
        for (int from = 0; from < 2 && open; ++from) {
          if (ends[from].revents == 0) continue;
          const ssize_t got = ::recv(ends[from].fd, buffer, sizeof buffer, 0);
          open = got > 0 && WriteAll(ends[1 - from].fd, buffer, static_cast<size_t>(got));
        }
      }
    }
    ::close(server);
    ::close(client);
  }

  int target_port_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> relays_;  // only the acceptor adds to it, and it ends first
};

// An application for a certificate on a compositor with no input devices at all, as a headless
// or kiosk session has: the download prompt's fields come up on Wayland without Qt's text input,
// which needs a keyboard, and the program writes the certificate file and ends cleanly when the
// window is closed. The local service answers through the built-in test address.
TEST(BinaryTest, AnApplicationRunsToItsFileInAWaylandSessionWithoutInputDevices) {
  const HeadlessWeston weston;
  ASSERT_TRUE(std::filesystem::exists(weston.socket())) << "weston did not start";
  const testing::RasimProcess rasim;
  ASSERT_TRUE(rasim.ok()) << rasim.error();
  const TunnelProxy proxy(rasim.port());
  const ToolFolders folders("wayland-apply");
  const std::filesystem::path target = folders.home() / "certificates";
  std::filesystem::create_directories(target);
  const std::string pfx_password = "pfx-secret-1";
  std::vector<std::string> environment = folders.settings(proxy.url());
  environment.insert(environment.end(), {"WAYLAND_DISPLAY=" + weston.socket().string(),
                                         "SSL_CERT_FILE=" + rasim.ca_file().string(),
                                         "ORV_TEST_APPLY_LOGIN=A123456789 demo1234",
                                         "ORV_TEST_APPLY_PATH=" + (target / "A123456789").string(),
                                         "ORV_TEST_APPLY_PFX_PASSWORD=" + pfx_password});

  const testing::CommandResult run =
      RunTool(environment, {"test"}, Display::kWayland, std::chrono::seconds(180));

  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::string boxes = folders.boxes();
  EXPECT_NE(boxes.find("apply pressed"), std::string::npos) << boxes;
  EXPECT_NE(boxes.find("closing the window"), std::string::npos) << boxes;
  std::vector<std::filesystem::path> written;
  for (const auto& entry : std::filesystem::directory_iterator(target)) {
    written.push_back(entry.path());
  }
  ASSERT_EQ(written.size(), 1u) << boxes;
  EXPECT_TRUE(written[0].string().ends_with("_ORV.pfx")) << written[0];
  // The file opens with the password given in the prompt.
  const testing::CommandResult opened =
      testing::RunCommand({"openssl", "pkcs12", "-legacy", "-in", written[0].string(), "-nokeys",
                           "-passin", "pass:" + pfx_password});
  EXPECT_EQ(opened.exit_code, 0) << opened.err;
  EXPECT_NE(opened.out.find("BEGIN CERTIFICATE"), std::string::npos);
  ExpectOnlyOwnLines(run.err);
}

// A second start while the first one runs says so and ends; the first one goes on. The first start
// is held in its version request by a proxy that takes the connection and never answers.
TEST(BinaryTest, ASecondStartSaysTheToolRunsAndEnds) {
  const ToolFolders folders("second-start");
  const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(silent, 4), 0);
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string proxy = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  auto first = std::async(std::launch::async, [&] {
    return RunTool(folders.settings(proxy, "first.txt"), {"test"}, Display::kOffscreen);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(folders.runtime() / "orv-certtool.lock") &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const testing::CommandResult second =
      RunTool(folders.settings(proxy, "second.txt"), {"test"}, Display::kOffscreen);
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(
      folders.boxes("second.txt"),
      "憑證工具已在執行中，請使用已開啟的視窗。\t\t\tno web engine, no shared graphics context\n");

  const testing::CommandResult first_run = first.get();
  ::close(silent);
  EXPECT_EQ(first_run.exit_code, 0) << first_run.err;
  EXPECT_EQ(Lines(folders.boxes("first.txt")).size(), 2u) << "the launch's own two boxes";
}

// The lock never keeps the tool from starting: with no runtime folder, another user's copy of the
// lock's folder (and of the name in the temporary folder that older versions used) leaves the
// tool to start, with a warning. As root, the folder is made another user's with chown.
TEST(BinaryTest, ALockFolderAnotherUserMadeDoesNotKeepTheToolFromStarting) {
  if (::geteuid() != 0) GTEST_SKIP() << "making another user's folder needs root";
  const ToolFolders folders("others-lock");
  const std::filesystem::path home = folders.runtime().parent_path();
  std::filesystem::create_directories(home / ".cache/orv-certtool");
  ASSERT_EQ(::chown((home / ".cache/orv-certtool").c_str(), 65534, 65534), 0);
  const std::filesystem::path old_name = std::filesystem::temp_directory_path() /
                                         ("orv-certtool-" + std::to_string(::getuid()) + ".lock");
  const bool made_old_name = !std::filesystem::exists(old_name);
  if (made_old_name) {
    std::ofstream(old_name) << "";
    ASSERT_EQ(::chown(old_name.c_str(), 65534, 65534), 0);
  }
  std::vector<std::string> settings =
      folders.settings("http://127.0.0.1:" + std::to_string(ClosedPort()));
  settings.push_back("XDG_RUNTIME_DIR=");
  const testing::CommandResult run = RunTool(settings, {"test"}, Display::kOffscreen);
  if (made_old_name) std::filesystem::remove(old_name);

  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(Lines(folders.boxes()).size(), 2u) << "the launch's own two boxes: " << folders.boxes();
  EXPECT_NE(run.err.find("單一執行鎖"), std::string::npos) << run.err;
}

// A runtime folder the tool cannot write to leaves it to start, with a warning. The tool runs as
// another user that owns the folder, since to root a folder's mode means nothing.
TEST(BinaryTest, AReadOnlyRuntimeFolderLeavesTheToolToStartWithAWarning) {
  if (::geteuid() != 0) GTEST_SKIP() << "running the tool as another user needs root";
  const ToolFolders folders("read-only-runtime");
  const std::filesystem::path home = folders.runtime().parent_path();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
    ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(folders.runtime().c_str(), 0500), 0);
  std::vector<std::string> argv = {"setpriv",
                                   "--reuid=65534",
                                   "--regid=65534",
                                   "--clear-groups",
                                   "env",
                                   "-u",
                                   "DISPLAY",
                                   "-u",
                                   "WAYLAND_DISPLAY",
                                   "LANG=C.UTF-8",
                                   "QT_QPA_PLATFORM=offscreen",
                                   "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/orv-bus",
                                   "XDG_CONFIG_HOME=" + (home / "config").string()};
  for (const std::string& setting :
       folders.settings("http://127.0.0.1:" + std::to_string(ClosedPort()))) {
    argv.push_back(setting);
  }
  argv.insert(argv.end(), {ORV_CERTTOOL, "test"});
  const testing::CommandResult run = testing::RunCommand(argv, "", std::chrono::seconds(60));

  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(Lines(folders.boxes()).size(), 2u) << "the launch's own two boxes: " << folders.boxes();
  EXPECT_NE(run.err.find("單一執行鎖"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace orv
