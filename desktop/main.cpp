// orv-certtool: the desktop program. "--help" and "--version" are answered with the toolkit's
// core only, so they work without a display; otherwise the program shows its window and runs the
// launch (version check) from the event loop.
#include <sys/prctl.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "expiry_check.h"
#include "interface_language.h"
#include "message_dialog.h"
#include "program.h"
#include "qt_platform.h"
#include "resource_folder.h"
#include "single_instance.h"
#include "wayland_seat.h"
#include "web_views.h"

int main(int argc, char** argv) {
  using namespace orv::app::qt;
  // The customer types the login and PFX passwords into this process: no core dump may hold them.
  prctl(PR_SET_DUMPABLE, 0);
  const std::vector<std::string> given(argv, argv + argc);
  const LanguageOption language_option = ReadLanguageOption(given);
  const InterfaceLanguage language = ChosenLanguage(language_option);
  if (language_option.language) SaveLanguage(*language_option.language);
  // The controllers see the command line as given, less the language; QApplication takes its
  // own options out.
  const std::vector<std::string> arguments = WithoutLanguageOption(given);
  if (language_option.given && !language_option.language) {
    QCoreApplication core(argc, argv);
    UseInterfaceLanguage(core, language);
    std::fputs(UnknownLanguageMessage(language_option.code).c_str(), stderr);
    return 2;
  }
  if (AnsweredOnTheCommandLine(arguments)) {
    // Needs no display: the toolkit's core is enough for the texts.
    QCoreApplication core(argc, argv);
    UseInterfaceLanguage(core, language);
    std::fputs(CommandLineAnswer(arguments)->c_str(), stdout);
    return 0;
  }
  if (ExpiryCheckRequested(arguments)) {
    // Runs at login and from a timer: no display, no service, no window.
    QCoreApplication core(argc, argv);
    UseInterfaceLanguage(core, language);
    QtPlatform platform(arguments, ResourceFolder());
    return RunExpiryCheck(platform, stdout, stderr);
  }
  QuietExpectedNoise();
  KeepTextInputOffASeatlessCompositor();
  OpenWebViewsToAssistiveTechnology();
  QApplication application(argc, argv);
  const std::string resources = ResourceFolder();
  PrepareApplication(application, resources, language);
  const std::unique_ptr<QLockFile> instance = LockInstance(InstanceLockPath());
  if (!instance) {
    // A second start says so and ends; the first window keeps its work.
    const orv::app::MessageBox running{.message = orv::app::Translate(kAlreadyRunningMessage),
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
