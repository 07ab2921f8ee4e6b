// The main window: the login bar on top, the navigation on the left and the panes of the main
// view on the right, of which the controller shows one at a time.
#ifndef ORV_APP_QT_MAIN_WINDOW_H
#define ORV_APP_QT_MAIN_WINDOW_H

#include <QMainWindow>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "app/main_controller.h"

class QAbstractButton;
class QStackedWidget;
class QVBoxLayout;

namespace orv::app::qt {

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
  void bind(mainController& main);

 protected:
  // The window stays open while a task under the progress overlay still runs.
  void closeEvent(QCloseEvent* event) override;

 private:
  // Makes a pane's content inside |parent|.
  using ContentBuilder = std::function<QWidget*(QWidget* parent)>;

  QWidget* buildLoginBar(mainController& main);
  QWidget* buildNavigation(mainController& main);
  QWidget* buildPane(mainController& main, Pane& pane);
  QWidget* buildWelcome();
  // A pane's content is made when the pane is first shown: the window comes up sooner, and many
  // runs never open most panes (the web panes would load the web engine).
  void buildDeferredContent(Pane& pane, QWidget* container);
  void followPane(Pane& pane, QWidget* widget);
  void followLogin(mainController& main);
  QWidget* navigationItem(const Pane& pane) const;
  void markOnly(QAbstractButton* chosen);
  void syncNavigation();

  QtPlatform& platform_;
  const ViewFactory& views_;
  WebViews& web_views_;
  QStackedWidget* stack_ = nullptr;
  QWidget* welcome_ = nullptr;
  QWidget* navigation_frame_ = nullptr;
  QWidget* account_field_ = nullptr;
  bool login_shown_ = false;      // the login label's last state
  bool focus_next_pane_ = false;  // a login just happened: the pane it shows takes the focus
  std::map<Pane*, ContentBuilder> deferred_;
  std::vector<std::pair<Pane*, QWidget*>> panes_;
  std::vector<std::pair<QAbstractButton*, Pane*>> navigation_;
};

}  // namespace orv::app::qt

#endif  // ORV_APP_QT_MAIN_WINDOW_H
