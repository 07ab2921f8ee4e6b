// SPDX-License-Identifier: Apache-2.0
// Which controller answers to which view identifier. Kept apart from the application object,
// which the controllers themselves depend on, so that it need not know them.
#ifndef ORV_APP_CONTROLLER_FACTORY_H
#define ORV_APP_CONTROLLER_FACTORY_H

#include <memory>
#include <string_view>

#include "app/view_controller.h"

namespace orv::app {

class AppDelegate;

// InstantiateController returns a new controller for the view |identifier|, made for |app|, with
// its loading step done; null for an identifier no view answers to.
std::unique_ptr<ViewController> InstantiateController(AppDelegate& app,
                                                      std::string_view identifier);

}  // namespace orv::app

#endif  // ORV_APP_CONTROLLER_FACTORY_H
