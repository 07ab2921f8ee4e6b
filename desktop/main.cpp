// SPDX-License-Identifier: Apache-2.0
// orv-certtool: the desktop program. "--help", "--version" and a refused command line are
// answered with the toolkit's core only, so they work without a display; otherwise the program
// shows its window and runs the launch (version check) from the event loop. One copy runs per
// user: a second start hands its request to the first over the session bus and ends.
#include <sys/prctl.h>

#include <QApplication>
#include <QDBusConnection>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "desktop/core/application_bus.h"
#include "desktop/core/expiry_check.h"
#include "desktop/core/interface_language.h"
#include "desktop/core/resource_folder.h"
#include "desktop/message_dialog.h"
#include "desktop/program.h"
#include "desktop/qt_platform.h"
#include "desktop/single_instance.h"
#include "desktop/wayland_seat.h"
#include "desktop/web_views.h"

namespace {

using namespace orv::desktop;

// AnswerWithoutWindow prints what |command_line| asks for; the exit status says whether all of it
// was written.
int AnswerWithoutWindow(const CommandLine& command_line) {
  switch (command_line.request) {
    case CommandLine::Request::kHelp:
      return WriteAll(HelpText(), stdout) ? 0 : 1;
    case CommandLine::Request::kVersion:
      return WriteAll(VersionText(), stdout) ? 0 : 1;
    default:
      WriteAll(UsageErrorText(command_line.error), stderr);
      return 2;
  }
}

// SayAlreadyRunning shows the box of a second start that could not reach the first copy.
void SayAlreadyRunning(const std::vector<std::string>& arguments) {
  const orv::app::MessageBox running{.message = orv::app::Translate(kAlreadyRunningMessage),
                                     .style = orv::app::AlertStyle::kInformational};
  const QString title = QString::fromStdString(orv::app::WindowTitle(arguments));
  MessageDialog(running, nullptr, title, nullptr).run();
}

// EndAtOnce ends as the program always does (QtPlatform::exitProcess), without waiting for
// anything the toolkit started.
[[noreturn]] void EndAtOnce(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  // The customer types the login and PFX passwords into this process: no core dump may hold them.
  prctl(PR_SET_DUMPABLE, 0);
  IgnoreRelativeXdgPaths();
  const std::vector<std::string> given(argv, argv + argc);
  const LanguageOption language_option = ReadLanguageOption(given);
  const InterfaceLanguage language = ChosenLanguage(language_option);
  const bool language_kept = !language_option.language || SaveLanguage(*language_option.language);
  // The controllers see the command line as given, less the language; QApplication takes its
  // own options out.
  const std::vector<std::string> arguments = WithoutLanguageOption(given);
  const CommandLine command_line = ReadCommandLine(given);
  const auto tell_if_not_kept = [language_kept] {
    if (!language_kept) std::fputs(LanguageNotKeptMessage().c_str(), stderr);
  };
  if (language_option.given && !language_option.language) {
    QCoreApplication core(argc, argv);
    UseInterfaceLanguage(core, language);
    std::fputs(UnknownLanguageMessage(language_option.code).c_str(), stderr);
    return 2;
  }
  if (command_line.request == CommandLine::Request::kExpiryCheck) {
    // The check is a program of its own that loads no window toolkit: it takes over the process.
    QCoreApplication core(argc, argv);
    return RunExpiryReminder(given, stderr);
  }
  if (command_line.request != CommandLine::Request::kWindow) {
    // Needs no display: the toolkit's core is enough for the texts.
    QCoreApplication core(argc, argv);
    UseInterfaceLanguage(core, language);
    tell_if_not_kept();
    return AnswerWithoutWindow(command_line);
  }
  QuietExpectedNoise();
  KeepTextInputOffASeatlessCompositor();
  OpenWebViewsToAssistiveTechnology();
  QApplication application(argc, argv);
  NameApplication(application);
  // The lock's file is written through to the disk while the texts, the face and the icon load.
  std::future<InstanceLock> lock_taken = std::async(std::launch::async, LockThisCopy);
  const std::string resources = ResourceFolder();
  PrepareApplication(application, resources, language);
  tell_if_not_kept();
  const QString file = QString::fromStdString(command_line.file);
  const InstanceLock instance = lock_taken.get();
  if (instance.state == InstanceLock::State::kHeld) {
    // A second start: the first copy comes forward (with the file to open) and this one ends.
    // The bus must not start a copy of its own for the call: one runs already.
    if (!HandOver(file, /*start_if_missing=*/false, nullptr)) SayAlreadyRunning(arguments);
    EndAtOnce(0);
  }
  if (instance.state == InstanceLock::State::kUnguarded) {
    std::fputs((UnguardedWarning(instance.why) + QLatin1Char('\n')).toLocal8Bit().constData(),
               stderr);
  }

  Program program({.arguments = arguments, .resource_folder = resources});
  ApplicationBus bus(
      {.activate = [&program](const QVariantMap& data) { program.bringForward(data); },
       .open =
           [&program, &application](const QString& path, const QVariantMap& data) {
             program.bringForward(data);
             // The check prompt it may open waits for the customer: the caller's reply must not.
             QTimer::singleShot(0, &application,
                                [&program, file = path.toStdString()] { program.openFile(file); });
           }});
  QString why_no_bus;
  if (!bus.serve(QDBusConnection::sessionBus(), &why_no_bus)) {
    // Without the lock, the name is the guard: a copy that owns it takes over this start.
    if (instance.state == InstanceLock::State::kUnguarded &&
        HandOver(file, /*start_if_missing=*/false, nullptr)) {
      EndAtOnce(0);
    }
    program.platform().log("not on the session bus: " + why_no_bus.toStdString());
  }
  if (!file.isEmpty()) program.openFile(command_line.file);
  program.show();
  return application.exec();
}
