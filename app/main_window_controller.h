// SPDX-License-Identifier: Apache-2.0
// The main window's own controller: what the window shows before any pane does.
#ifndef ORV_APP_MAIN_WINDOW_CONTROLLER_H
#define ORV_APP_MAIN_WINDOW_CONTROLLER_H

#include "app/platform.h"

namespace orv::app {

// mainWindowController runs the main window; windowDidLoad sets its title.
class mainWindowController {
 public:
  explicit mainWindowController(Platform& platform) : platform_(platform) {}
  void windowDidLoad();

 private:
  Platform& platform_;
};

}  // namespace orv::app

#endif  // ORV_APP_MAIN_WINDOW_CONTROLLER_H
