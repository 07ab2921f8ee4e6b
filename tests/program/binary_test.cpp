// The built orv-certtool itself, as a user starts it: the command-line answers without a display,
// and a launch with no reply to the version request on the offscreen platform, where a test
// plugin answers the boxes (box_answerer.cpp).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "service/endpoints.h"
#include "support/rasim_process.h"

namespace orv {
namespace {

// Where the started program shows its windows.
enum class Display {
  kNone,       // no display at all, as in a terminal without a desktop
  kOffscreen,  // Qt's offscreen platform
  kVirtualX,   // a virtual X server (Xvfb), as on a desktop
};

// Runs the program on |display| with |settings| (NAME=VALUE) on top of the test's environment,
// without its display, proxy exceptions, logging rules or web engine flags.
testing::CommandResult RunTool(const std::vector<std::string>& settings,
                               const std::vector<std::string>& arguments,
                               Display display = Display::kNone) {
  std::vector<std::string> argv;
  if (display == Display::kVirtualX) argv = {"xvfb-run", "-a", "-s", "-screen 0 1280x800x24"};
  argv.push_back("env");
  for (const char* name : {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "NO_PROXY", "no_proxy",
                           "QT_LOGGING_RULES", "QTWEBENGINE_CHROMIUM_FLAGS"}) {
    argv.insert(argv.end(), {"-u", name});
  }
  if (display != Display::kVirtualX) argv.insert(argv.end(), {"-u", "DISPLAY"});
  if (display == Display::kOffscreen) argv.push_back("QT_QPA_PLATFORM=offscreen");
  if (display == Display::kVirtualX) argv.push_back("QT_QPA_PLATFORM=xcb");
  argv.insert(argv.end(), settings.begin(), settings.end());
  argv.push_back(ORV_CERTTOOL);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return testing::RunCommand(argv, "", std::chrono::seconds(60));
}

int ClosedPort() {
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

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(BinaryTest, HelpAndVersionNeedNoDisplay) {
  const testing::CommandResult version = RunTool({}, {"--version"});
  EXPECT_EQ(version.exit_code, 0) << version.err;
  EXPECT_EQ(version.out, "orv-certtool " + std::string(app::kBuiltInVersion) + "\n");
  EXPECT_EQ(version.err, "");

  const testing::CommandResult help = RunTool({}, {"--help"});
  EXPECT_EQ(help.exit_code, 0) << help.err;
  EXPECT_NE(help.out.find("用法：orv-certtool [test] [notrenew]"), std::string::npos) << help.out;
  EXPECT_EQ(help.err, "");
}

struct LaunchRun {
  testing::CommandResult run;
  std::string boxes;  // what the box answerer noted
};

// LaunchWithoutReply starts the program in test mode on |display| with every request going to a
// proxy nobody listens on, so the version request brings no reply; the box answerer plays the
// user, with |settings| (NAME=VALUE) of its own.
LaunchRun LaunchWithoutReply(Display display, const std::vector<std::string>& settings = {}) {
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("orv-binary-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  const std::filesystem::path box_log = home / "boxes.txt";
  // A desktop session's runtime folder, private to its user.
  const std::filesystem::path runtime = home / "runtime";
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  const std::string proxy = "http://127.0.0.1:" + std::to_string(ClosedPort());
  std::vector<std::string> environment = {"QT_PLUGIN_PATH=" ORV_TEST_PLUGIN_DIR,
                                          "QT_QPA_GENERIC_PLUGINS=orvboxanswerer",
                                          "ORV_TEST_BOX_LOG=" + box_log.string(),
                                          "HTTPS_PROXY=" + proxy,
                                          "https_proxy=" + proxy,
                                          "HOME=" + home.string(),
                                          "XDG_RUNTIME_DIR=" + runtime.string()};
  // The web engine refuses its sandbox to root, as run.sh knows.
  if (::getuid() == 0) environment.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");
  environment.insert(environment.end(), settings.begin(), settings.end());
  LaunchRun launch{RunTool(environment, {"test"}, display), ""};
  std::ifstream in(box_log);
  launch.boxes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(home);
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
  EXPECT_EQ(seen[1].rfind("\t" + std::string(app::kVersionUncheckedText) + "\t", 0), 0u) << seen[1];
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

}  // namespace
}  // namespace orv
