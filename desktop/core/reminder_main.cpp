// SPDX-License-Identifier: Apache-2.0
// orv-certtool-reminder: the expiry check (expiry_check.h) as a program of its own, on Qt's core
// and D-Bus modules alone, so that the check at login and from the daily timer loads no window
// toolkit. It takes the check's options as orv-certtool does (--check-expiry, --print,
// --lang CODE) and answers in the same words, under the tool's name.
#include <QCoreApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "desktop/core/expiry_check.h"
#include "desktop/core/interface_language.h"
#include "desktop/core/program_start.h"
#include "desktop/core/qt_system_platform.h"
#include "desktop/core/resource_folder.h"

using namespace orv::desktop;

int main(int argc, char** argv) {
  IgnoreRelativeXdgPaths();
  const std::vector<std::string> given(argv, argv + argc);
  const LanguageOption language_option = ReadLanguageOption(given);
  const InterfaceLanguage language = ChosenLanguage(language_option);
  const bool language_kept = !language_option.language || SaveLanguage(*language_option.language);
  QCoreApplication core(argc, argv);
  UseInterfaceLanguage(core, language);
  if (language_option.given && !language_option.language) {
    std::fputs(UnknownLanguageMessage(language_option.code).c_str(), stderr);
    return 2;
  }
  if (!language_kept) std::fputs(LanguageNotKeptMessage().c_str(), stderr);
  QtSystemPlatform platform(WithoutLanguageOption(given));
  return RunExpiryCheck(
      platform, {.resource_folder = ResourceFolderFromReminder(), .tool = ToolFileFromReminder()},
      stdout, stderr);
}
