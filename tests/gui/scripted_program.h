// SPDX-License-Identifier: Apache-2.0
// What main() builds beneath the window, with the scripted service in place of the network: the
// GUI tests that assemble the whole window each own one.
#ifndef ORV_TESTS_GUI_SCRIPTED_PROGRAM_H
#define ORV_TESTS_GUI_SCRIPTED_PROGRAM_H

#include <QString>
#include <string>
#include <utility>

#include "app/app_delegate.h"
#include "assembled_window.h"
#include "desktop/qt_platform.h"
#include "desktop/web/web_page.h"
#include "desktop/web_views.h"
#include "testing/scripted_transport.h"

namespace orv::desktop::gui_testing {

// ScriptedProgram is the transport the test scripts, the Qt platform, the delegate and the web
// views (their log lines go to |log|, or nowhere), declared in the order they need each other.
struct ScriptedProgram {
  explicit ScriptedProgram(LogSink log = [](const std::string&) {}) : log_sink(std::move(log)) {}

  LogSink log_sink;
  app::testing::ScriptedTransport transport;
  QtPlatform platform{{"orv-certtool"}, ORV_TEST_SHARE_DIR};
  app::AppDelegate delegate{
      platform, transport, {"https://ra.example.test", "https://127.0.0.1:8443"}};
  EngineViewMaker engine;
  WebViews web_views{QStringLiteral(ORV_TEST_SHARE_DIR), log_sink, engine};
};

}  // namespace orv::desktop::gui_testing

#endif  // ORV_TESTS_GUI_SCRIPTED_PROGRAM_H
