// SPDX-License-Identifier: Apache-2.0
#include "desktop/core/program_start.h"

#include <QCoreApplication>
#include <QString>
#include <cstdlib>

namespace orv::desktop {

// Prepares the process environment and words the refusal of an unknown language code, two separate
// steps that share no state.
void IgnoreRelativeXdgPaths() {
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                           "XDG_RUNTIME_DIR"}) {
    const char* value = std::getenv(name);
    // An empty value is unset as well, since its first character is the terminating null and not a
    // slash.
    if (value != nullptr && value[0] != '/') ::unsetenv(name);
  }
}

std::string UnknownLanguageMessage(const std::string& code) {
  return QCoreApplication::translate("Program",
                                     "orv-certtool：不支援的介面語言「%1」，請使用 zh_TW 或 en。\n")
      .arg(QString::fromStdString(code))
      .toStdString();
}

}  // namespace orv::desktop
