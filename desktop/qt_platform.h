// SPDX-License-Identifier: Apache-2.0
// The Qt implementation of the platform seam: modal boxes, choosers, windows, the progress
// overlay, the UI-thread queue and the process; the file, clock and log services are those of the
// QtSystemPlatform it holds.
#ifndef ORV_DESKTOP_QT_PLATFORM_H
#define ORV_DESKTOP_QT_PLATFORM_H

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/platform.h"
#include "desktop/core/qt_system_platform.h"

class QSettings;
class QThread;

namespace orv::desktop {

class ViewFactory;

// ToolSettings opens the tool's settings file, $XDG_CONFIG_HOME/orv-certtool/orv-certtool.conf,
// the one that keeps the language choice: the window's place and size, and the folder each
// chooser was last used in.
std::unique_ptr<QSettings> ToolSettings();

class QtPlatform final : public QObject, public app::Platform {
  Q_OBJECT
 public:
  // |arguments| is the command line as the process got it (before Qt took its own options out);
  // |resource_folder| holds the tool's resources.
  QtPlatform(std::vector<std::string> arguments, std::string resource_folder);
  // Waits for tasks still running under a progress overlay: they may be writing files.
  ~QtPlatform() override;

  // The main window parents every box and chooser and takes the title.
  void setMainWindow(QWidget* window) { main_window_ = window; }
  // The factory builds the widgets of embedded views and windows; it must outlive the platform's
  // use.
  void setViewFactory(const ViewFactory* factory) { factory_ = factory; }
  // registerPane tells which widget shows |pane|, so runWithProgress can cover it.
  void registerPane(const app::Pane& pane, QWidget* widget) { panes_[&pane] = widget; }

  // setExitHandler replaces how exitProcess ends the program (a whole-program test records the
  // status instead of ending itself).
  void setExitHandler(std::function<void(int)> handler) { exit_handler_ = std::move(handler); }

  // busy tells whether a task under a progress overlay is still running.
  bool busy() const { return !running_.empty(); }

  int runModal(const app::MessageBox& box) override;
  app::OpenPanelResult runOpenPanel(const app::OpenPanel& panel) override;
  void showWindow(app::ViewController& view) override;
  void closeWindow(app::ViewController& view) override;
  void runWithProgress(app::Pane& covered, app::Label* stage, std::function<void()> task,
                       std::function<void()> done) override;
  void postToUiThread(std::function<void()> task) override;
  void exitProcess(int status) override;
  std::vector<std::string> arguments() const override { return system_.arguments(); }
  std::optional<std::string> environment(const std::string& name) const override {
    return system_.environment(name);
  }
  std::optional<std::string> readFile(const std::string& path) const override {
    return system_.readFile(path);
  }
  bool fileExists(const std::string& path) const override { return system_.fileExists(path); }
  int createFile(const std::string& path, const std::string& bytes) override {
    return system_.createFile(path, bytes);
  }
  int createNewFile(const std::string& path, const std::string& bytes) override {
    return system_.createNewFile(path, bytes);
  }
  int removeFile(const std::string& path) override { return system_.removeFile(path); }
  std::optional<FileStamp> fileStamp(const std::string& path) const override {
    return system_.fileStamp(path);
  }
  int makeFolders(const std::string& path) override { return system_.makeFolders(path); }
  PathKind pathKind(const std::string& path) const override { return system_.pathKind(path); }
  int moveAside(const std::string& from, const std::string& to) override {
    return system_.moveAside(from, to);
  }
  std::optional<std::vector<std::string>> folderEntries(const std::string& folder) const override {
    return system_.folderEntries(folder);
  }
  std::unique_ptr<FileLock> lockFile(const std::string& path) override {
    return system_.lockFile(path);
  }
  std::chrono::local_seconds localNow() const override { return system_.localNow(); }
  void sleepFor(std::chrono::milliseconds duration) override { system_.sleepFor(duration); }
  void log(const std::string& line) override { system_.log(line); }
  void setWindowTitle(const std::string& title) override;
  std::string resourceFolder() const override { return resource_folder_; }
  // The default locale, which the program's language choice set: English or, for anything else,
  // Traditional Chinese.
  std::string interfaceLanguage() const override;

 private:
  QString dialogTitle() const;
  // The folder a chooser for |purpose| opens in, and remembering the one chosen.
  QString startFolder(const std::string& purpose) const;
  void rememberFolder(const std::string& purpose, const QString& folder);
  void runUiTasks();

  QtSystemPlatform system_;
  std::string resource_folder_;
  QPointer<QWidget> main_window_;
  const ViewFactory* factory_ = nullptr;
  std::map<const app::Pane*, QPointer<QWidget>> panes_;
  std::map<app::ViewController*, QPointer<QWidget>> windows_;
  std::vector<QThread*> running_;
  std::mutex ui_tasks_mutex_;
  std::deque<std::function<void()>> ui_tasks_;
  bool running_ui_tasks_ = false;  // touched on the UI thread only
  std::function<void(int)> exit_handler_;
};

}  // namespace orv::desktop

#endif  // ORV_DESKTOP_QT_PLATFORM_H
