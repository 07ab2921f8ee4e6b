// SPDX-License-Identifier: Apache-2.0
#include "app/main_window_controller.h"

#include "app/app_delegate.h"

namespace orv::app {

// Titles the main window with what WindowTitle makes of the platform's arguments.
void mainWindowController::windowDidLoad() {
  platform_.setWindowTitle(WindowTitle(platform_.arguments()));
}

}  // namespace orv::app
