// SPDX-License-Identifier: Apache-2.0
// The main window: the login bar on top, the navigation on the left and the panes of the main
// view on the right, of which the controller shows one at a time.
#ifndef ORV_DESKTOP_MAIN_WINDOW_H
#define ORV_DESKTOP_MAIN_WINDOW_H

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "app/main_controller.h"

class QAbstractButton;
class QKeyEvent;
class QStackedWidget;
class QVBoxLayout;

namespace orv::desktop {

class QtPlatform;
class ViewFactory;
class WebViews;

class MainWindow final : public QMainWindow {
  Q_OBJECT
 public:
  MainWindow(QtPlatform& platform, const ViewFactory& views, WebViews& web_views,
             QWidget* parent = nullptr);

  // bind builds the widgets of |main|'s controls and panes. Call it once, after the certificate
  // workflows have put their views into the panes.
  void bind(app::mainController& main);

 protected:
  // The window stays open while a task under the progress overlay still runs.
  void closeEvent(QCloseEvent* event) override;
  // Keys on the window's buttons: Return presses the focused one, as Space does; in the
  // navigation the arrows move between its items only, and Return and Space choose one and put
  // the focus into its pane.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Activated again (a box closed), the window gives the focus back to what had it; when that
  // went away meanwhile, to the pane on screen rather than to the first control that takes it.
  bool event(QEvent* event) override;

 private:
  // Makes a pane's content inside |parent|.
  using ContentBuilder = std::function<QWidget*(QWidget* parent)>;

  // The bars are made in |parent|, the central widget they stay in: moved there later, their
  // widgets would take the window's style sheet a second time.
  QWidget* buildLoginBar(app::mainController& main, QWidget* parent);
  QWidget* buildNavigation(app::mainController& main, QWidget* parent);
  QWidget* buildPane(app::mainController& main, app::Pane& pane);
  QWidget* buildWelcome();
  void buildMenus(app::mainController& main);
  void showAbout(app::mainController& main);
  // A pane's content is made when the pane is first shown: the window comes up sooner, and many
  // runs never open most panes (the web panes would load the web engine).
  void buildDeferredContent(app::Pane& pane, QWidget* container);
  void followPane(app::Pane& pane, QWidget* widget);
  void followLogin(app::mainController& main);
  QWidget* navigationItem(const app::Pane& pane) const;
  void markOnly(QAbstractButton* chosen);
  void syncNavigation();
  bool navigationKey(QAbstractButton* item, QKeyEvent* event);
  void chooseByKeyboard(QAbstractButton* item);
  // The focus goes back into the pane on screen when the control that had it there went away
  // (hidden, disabled, deleted) rather than the customer moving on: otherwise it would fall to
  // the first control of the window that takes it, the logout button.
  void followFocus(QWidget* now);
  void focusPaneAgain();
  void focusCurrentPane();

  QtPlatform& platform_;
  const ViewFactory& views_;
  WebViews& web_views_;
  QStackedWidget* stack_ = nullptr;
  QWidget* welcome_ = nullptr;
  QWidget* navigation_frame_ = nullptr;
  QWidget* account_field_ = nullptr;
  bool login_shown_ = false;      // the login label's last state
  bool focus_next_pane_ = false;  // a login just happened: the pane it shows takes the focus
  QPointer<QWidget> pane_focus_;  // the last control in a pane that had the focus
  bool pane_had_focus_ = false;   // pane_focus_ was set and the focus has not left it on purpose
  bool pane_focus_lost_ = false;  // the focus left a pane because its control went away
  QPointer<QWidget> focus_before_away_;  // had the focus when a box or another window took it
  bool away_recorded_ = false;
  std::map<app::Pane*, ContentBuilder> deferred_;
  std::vector<std::pair<app::Pane*, QWidget*>> panes_;
  std::vector<std::pair<QAbstractButton*, app::Pane*>> navigation_;
};

}  // namespace orv::desktop

#endif  // ORV_DESKTOP_MAIN_WINDOW_H
