// SPDX-License-Identifier: Apache-2.0
// Builds the widgets of a controller's view. Builders are registered by the controller's type, so
// the compiler checks that a builder gets the controller it was written for. The shell's own
// views (prompt sheets, update view, FAQ, announcements) are registered by RegisterShellViews;
// the certificate workflows register theirs the same way.
#ifndef ORV_DESKTOP_VIEW_FACTORY_H
#define ORV_DESKTOP_VIEW_FACTORY_H

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "app/view_controller.h"

class QWidget;

namespace orv::desktop {

class WebViews;

// Where a view is shown; a view may lay itself out differently in a box and in a window (the
// agreement's own close button only makes sense in a window).
enum class ViewPlacement { kMessageBox, kWindow, kPane };

class ViewFactory {
 public:
  // A builder makes the widget for a |Controller| and binds it to the controller's controls. The
  // widget is given |parent|.
  template <typename Controller>
  using Builder =
      std::function<QWidget*(Controller& controller, ViewPlacement placement, QWidget* parent)>;

  // add registers |builder| for every controller of the type |Controller|, found by the view
  // identifier the type declares (Controller::kViewId).
  template <typename Controller>
  void add(Builder<Controller> builder) {
    builders_[std::string(Controller::kViewId)] =
        [builder = std::move(builder)](app::ViewController& view, ViewPlacement placement,
                                       QWidget* parent) -> QWidget* {
      auto* controller = dynamic_cast<Controller*>(&view);
      return controller != nullptr ? builder(*controller, placement, parent) : nullptr;
    };
  }

  // build returns the bound widget for |controller|, or null when no builder knows its
  // identifier.
  QWidget* build(app::ViewController& controller, ViewPlacement placement, QWidget* parent) const;

 private:
  std::map<std::string, Builder<app::ViewController>, std::less<>> builders_;
};

// RegisterShellViews adds the builders of the shell's views. |web_views| makes their web views
// and must outlive every widget built.
void RegisterShellViews(ViewFactory& factory, WebViews& web_views);

}  // namespace orv::desktop

#endif  // ORV_DESKTOP_VIEW_FACTORY_H
