// orv-certtool: the desktop program. "--help" and "--version" are answered before the toolkit
// starts, so they work without a display; otherwise the program shows its window and runs the
// launch (version check) from the event loop.
#include <sys/prctl.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "expiry_check.h"
#include "message_dialog.h"
#include "program.h"
#include "qt_platform.h"
#include "resource_folder.h"
#include "single_instance.h"

int main(int argc, char** argv) {
  using namespace orv::app::qt;
  // The customer types the login and PFX passwords into this process: no core dump may hold them.
  prctl(PR_SET_DUMPABLE, 0);
  // The controllers see the command line as given; QApplication takes its own options out.
  const std::vector<std::string> arguments(argv, argv + argc);
  if (const auto answer = CommandLineAnswer(arguments)) {
    std::fputs(answer->c_str(), stdout);
    return 0;
  }
  if (ExpiryCheckRequested(arguments)) {
    // Runs at login and from a timer: no display, no service, no window.
    QCoreApplication core(argc, argv);
    QtPlatform platform(arguments, ResourceFolder());
    return RunExpiryCheck(platform, stdout, stderr);
  }
  QuietExpectedNoise();
  QApplication application(argc, argv);
  const std::string resources = ResourceFolder();
  PrepareApplication(application, resources);
  const std::unique_ptr<QLockFile> instance = LockInstance(InstanceLockPath());
  if (!instance) {
    // A second start says so and ends; the first window keeps its work.
    const orv::app::MessageBox running{.message = kAlreadyRunningMessage,
                                       .style = orv::app::AlertStyle::kInformational};
    const QString title = QString::fromStdString(orv::app::WindowTitle(arguments));
    MessageDialog(running, nullptr, title, nullptr).run();
    // Ends at once, as the program always does (QtPlatform::exitProcess).
    std::fflush(nullptr);
    std::_Exit(0);
  }

  Program program({.arguments = arguments, .resource_folder = resources});
  program.show();
  return application.exec();
}
