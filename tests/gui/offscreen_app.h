// SPDX-License-Identifier: Apache-2.0
// The one QApplication of a GUI test program, on Qt's offscreen platform.
#ifndef ORV_TESTS_GUI_OFFSCREEN_APP_H
#define ORV_TESTS_GUI_OFFSCREEN_APP_H

#include <unistd.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>

namespace orv::desktop::gui_testing {

// OffscreenApp creates the application on first use. Before any Qt object exists it asks for no
// display and a web engine without GPU; the engine's sandbox cannot start as root, so only then is
// it switched off. Settings already in the environment are kept. Like the program, it leaves the
// shared graphics context to the web engine's own set-up.
inline QApplication& OffscreenApp() {
  static QApplication* app = [] {
    // The tool's settings file (window place, choosers' folders, language) goes to a folder of
    // the test program's own, never the user's; Qt reads the folder once.
    static QTemporaryDir config;
    ::setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
    if (::geteuid() == 0) {
      ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

}  // namespace orv::desktop::gui_testing

#endif  // ORV_TESTS_GUI_OFFSCREEN_APP_H
