// The main window: the login bar on top, the navigation on the left and the panes of the main
// view on the right, of which the controller shows one at a time.
#ifndef ORV_APP_QT_MAIN_WINDOW_H
#define ORV_APP_QT_MAIN_WINDOW_H

#include <QMainWindow>
#include <utility>
#include <vector>

#include "app/main_controller.h"

class QAbstractButton;
class QStackedWidget;
class QVBoxLayout;

namespace orv::app::qt {

class QtPlatform;
class ViewFactory;
class WebPolicy;

class MainWindow final : public QMainWindow {
  Q_OBJECT
 public:
  MainWindow(QtPlatform& platform, const ViewFactory& views, const WebPolicy& policy,
             QWidget* parent = nullptr);

  // bind builds the widgets of |main|'s controls and panes. Call it once, after the certificate
  // workflows have put their views into the panes.
  void bind(mainController& main);

 protected:
  // The window stays open while a task under the progress overlay still runs.
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* buildLoginBar(mainController& main);
  QWidget* buildNavigation(mainController& main);
  QWidget* buildPane(mainController& main, Pane& pane);
  QWidget* buildWelcome();
  void followPane(Pane& pane, QWidget* widget);
  void syncNavigation();

  QtPlatform& platform_;
  const ViewFactory& views_;
  const WebPolicy& policy_;
  QStackedWidget* stack_ = nullptr;
  QWidget* welcome_ = nullptr;
  QWidget* first_web_pane_ = nullptr;
  bool shown_ = false;
  std::vector<std::pair<Pane*, QWidget*>> panes_;
  std::vector<std::pair<QAbstractButton*, Pane*>> navigation_;
};

}  // namespace orv::app::qt

#endif  // ORV_APP_QT_MAIN_WINDOW_H
