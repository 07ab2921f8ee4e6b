// SPDX-License-Identifier: Apache-2.0
// The desktop program's object graph: the Qt platform, the transport, the application's
// controllers, the certificate workflows, the view builders and the main window. main() makes one
// Program; the whole-program tests make the same one, so they drive exactly what ships.
#ifndef ORV_DESKTOP_PROGRAM_H
#define ORV_DESKTOP_PROGRAM_H

#include <QVariantMap>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "app/main_controller.h"
#include "app/main_window_controller.h"
#include "desktop/core/interface_language.h"
#include "desktop/core/program_start.h"
#include "desktop/main_window.h"
#include "desktop/qt_platform.h"
#include "desktop/view_factory.h"
#include "desktop/web_views.h"
#include "service/endpoints.h"
#include "service/transport.h"
#include "workflows/certificate_workflows.h"

class QApplication;

namespace orv::desktop {

struct ProgramSettings {
  std::vector<std::string> arguments;  // the command line as the process got it
  std::string resource_folder;
  // The web view module; by default where the program's own folder says (WebModuleFile).
  std::string web_module = {};
  service::ServiceBases bases = service::BuiltInServiceBases();
  // The requests go here when set (a test's recording transport); otherwise to libcurl with the
  // CA file named by SSL_CERT_FILE.
  service::Transport* transport = nullptr;
  // Ends the process; by default at once, without waiting for the web engine's helpers.
  std::function<void(int status)> exit = nullptr;
};

class Program {
 public:
  // A QApplication must exist.
  explicit Program(ProgramSettings settings);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // show puts the window on screen and runs the launch (the version check) once its first frame
  // is exposed, so the blocking version request never leaves an empty window.
  void show();

  // bringForward raises the window (and the box open over it) and gives it the focus, with the
  // start-up token of |platform_data| ("activation-token", "desktop-startup-id") where the
  // desktop asks for one: a launcher, a second start or the reminder activated the tool.
  void bringForward(const QVariantMap& platform_data = {});
  // openFile shows |path| in the check pane's prompt: now when logged in, else right after the
  // login, which the pane needs.
  void openFile(const std::string& path);

  QtPlatform& platform() { return platform_; }
  app::AppDelegate& delegate() { return delegate_; }
  app::mainController& mainView() { return main_view_; }
  MainWindow& window() { return *window_; }

 private:
  void openPendingFile();

  QtPlatform platform_;
  std::unique_ptr<service::Transport> curl_;  // libcurl's, made at the first request
  std::unique_ptr<service::Transport> busy_transport_;
  app::AppDelegate delegate_;
  WebViews web_views_;
  ViewFactory views_;
  std::unique_ptr<MainWindow> window_;
  app::mainWindowController window_controller_;
  app::mainController main_view_;
  workflows::CertificateWorkflows certificate_workflows_;
  std::string pending_file_;  // a file to open in the check pane once the customer logged in
};

// CommandLine is what the tool's command line asks for. Besides its own options it takes Qt's
// (-platform NAME, -style NAME, ...), "test" and "notrenew" as the controllers read them (from
// the command line as given), and a PFX file to open in the check pane (the desktop entry's %f).
struct CommandLine {
  enum class Request { kWindow, kHelp, kVersion, kExpiryCheck, kUsageError };
  Request request = Request::kWindow;
  std::string error;  // what is wrong with a command line of kUsageError
  std::string file;   // the PFX file to open; empty when none was named
};
CommandLine ReadCommandLine(const std::vector<std::string>& arguments);

// HelpText, VersionText and UsageErrorText are what "--help", "--version" and a command line the
// tool refuses print. They need no display: main answers with the toolkit's core only.
std::string HelpText();
std::string VersionText();
std::string UsageErrorText(const std::string& error);

// WriteAll writes |text| to |out| and tells whether all of it got there (a full disk, a closed
// pipe: the exit status says so).
bool WriteAll(const std::string& text, std::FILE* out);

// QuietExpectedNoise keeps the terminal to the tool's own diagnostic lines: the toolkit's and the
// web engine's reports of expected events are switched off unless the user set those variables.
// Call it before the QApplication is made.
void QuietExpectedNoise();

// NameApplication gives |application| the tool's name, version and desktop entry.
void NameApplication(QApplication& application);

// PrepareApplication gives |application| the tool's icon, texts in |language| and fonts.
void PrepareApplication(QApplication& application, const std::string& resource_folder,
                        InterfaceLanguage language);

}  // namespace orv::desktop

#endif  // ORV_DESKTOP_PROGRAM_H
