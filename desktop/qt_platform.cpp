// SPDX-License-Identifier: Apache-2.0
#include "desktop/qt_platform.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QListView>
#include <QSettings>
#include <QShortcut>
#include <QThread>
#include <QTreeView>
#include <cstdio>
#include <cstdlib>

#include "app/translation.h"
#include "desktop/bindings.h"
#include "desktop/core/interface_language.h"
#include "desktop/message_dialog.h"
#include "desktop/progress_overlay.h"
#include "desktop/view_factory.h"

namespace orv::desktop {
namespace {

// The Qt file dialog offers a single folder only; its views take several once told so.
void AllowSeveralFolders(QFileDialog& dialog) {
  for (auto* view : dialog.findChildren<QAbstractItemView*>()) {
    if (qobject_cast<QListView*>(view) != nullptr || qobject_cast<QTreeView*>(view) != nullptr) {
      view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
  }
}

QStringList NameFilters(const std::vector<std::string>& types) {
  QStringList patterns;
  for (const std::string& type : types) {
    const QString ext = ToQString(type);
    patterns << QStringLiteral("*.") + ext.toLower() << QStringLiteral("*.") + ext.toUpper();
  }
  if (patterns.isEmpty()) return {};
  QStringList names;
  for (const std::string& type : types) names << ToQString(type).toUpper();
  return {QCoreApplication::translate("QtPlatform", "%1 憑證檔 (%2)")
              .arg(names.join(QLatin1Char('/')), patterns.join(' '))};
}

QString ChooserKey(const std::string& purpose) {
  return QStringLiteral("choosers/") + ToQString(purpose);
}

}  // namespace

std::unique_ptr<QSettings> ToolSettings() {
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                     QStringLiteral("orv-certtool"),
                                     QStringLiteral("orv-certtool"));
}

QtPlatform::QtPlatform(std::vector<std::string> arguments, std::string resource_folder)
    : system_(std::move(arguments)), resource_folder_(std::move(resource_folder)) {}

QtPlatform::~QtPlatform() {
  for (QThread* thread : running_) {
    thread->wait();
    delete thread;
  }
}

QString QtPlatform::dialogTitle() const {
  if (main_window_ && !main_window_->windowTitle().isEmpty()) return main_window_->windowTitle();
  return ToQString(app::Translate("AppDelegate", "ORV證劵軟體憑證工具"));
}

int QtPlatform::runModal(const app::MessageBox& box) {
  // A message queued just before ("請指定…", then the prompt again) must not end up over the box.
  runUiTasks();
  QWidget* accessory = nullptr;
  if (box.accessory != nullptr && factory_ != nullptr) {
    accessory = factory_->build(*box.accessory, ViewPlacement::kMessageBox, nullptr);
    if (accessory == nullptr) {
      log("no widgets for the view " + std::string(box.accessory->identifier()));
    }
  }
  MessageDialog dialog(box, accessory, dialogTitle(), main_window_);
  if (box.accessory != nullptr) box.accessory->viewWillAppear();
  const int answer = dialog.run();
  // The embedded view hands its answers over before the caller reads them.
  if (box.accessory != nullptr) box.accessory->viewDidDisappear();
  return answer;
}

app::OpenPanelResult QtPlatform::runOpenPanel(const app::OpenPanel& panel) {
  // The chooser belongs to the window it was opened from, the prompt's box when there is one:
  // given the main window under a modal box, the window manager hands the focus back to the
  // main window, which the box blocks, and the prompt is left without it.
  const QPointer<QWidget> opener = QApplication::activeModalWidget() != nullptr
                                       ? QApplication::activeModalWidget()
                                       : main_window_.data();
  const QPointer<QWidget> focused = QApplication::focusWidget();
  QFileDialog dialog(opener, panel.title.empty() ? dialogTitle() : ToQString(panel.title));
  // The desktop's own chooser where the platform has one (a portal, the desktop's dialog), Qt's
  // elsewhere (the offscreen platform of the tests). The desktop's may take one folder only,
  // which is all the callers use.
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setDirectory(startFolder(panel.purpose));
  if (panel.can_choose_directories && !panel.can_choose_files) {
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (panel.allows_multiple_selection) AllowSeveralFolders(dialog);
  } else {
    dialog.setFileMode(panel.allows_multiple_selection ? QFileDialog::ExistingFiles
                                                       : QFileDialog::ExistingFile);
    const QStringList filters = NameFilters(panel.allowed_file_types);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
  }

  const bool accepted = dialog.exec() == QDialog::Accepted;
  // And in case the window manager is slow to hand it back (a screen reader listening on the
  // accessibility bus delays the events it waits for), the opener is activated and its control
  // focused again here.
  if (opener) {
    opener->activateWindow();
    if (focused && focused->window() == opener->window()) focused->setFocus(Qt::OtherFocusReason);
  }
  app::OpenPanelResult result;
  if (!accepted) return result;
  for (const QString& path : dialog.selectedFiles()) {
    result.paths.push_back(ToStdString(QDir::cleanPath(path)));
  }
  result.confirmed = !result.paths.empty();
  if (result.confirmed) {
    const QString first = ToQString(result.paths.front());
    rememberFolder(panel.purpose, panel.can_choose_directories && !panel.can_choose_files
                                      ? first
                                      : QFileInfo(first).absolutePath());
  }
  return result;
}

QString QtPlatform::startFolder(const std::string& purpose) const {
  if (!purpose.empty()) {
    const QString last = ToolSettings()->value(ChooserKey(purpose)).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
  }
  const auto home = environment("HOME");
  return home && !home->empty() ? ToQString(*home) : QDir::homePath();
}

void QtPlatform::rememberFolder(const std::string& purpose, const QString& folder) {
  if (purpose.empty()) return;
  // A settings file that cannot be written only costs the next chooser its starting place.
  ToolSettings()->setValue(ChooserKey(purpose), folder);
}

void QtPlatform::showWindow(app::ViewController& view) {
  const auto open = windows_.find(&view);
  if (open != windows_.end() && open->second) {
    view.viewWillAppear();
    open->second->raise();
    open->second->activateWindow();
    return;
  }
  QWidget* widget =
      factory_ != nullptr ? factory_->build(view, ViewPlacement::kWindow, main_window_) : nullptr;
  if (widget == nullptr) {
    log("no widgets for the view " + std::string(view.identifier()));
    return;
  }
  widget->setWindowFlags(Qt::Window);
  widget->setAttribute(Qt::WA_DeleteOnClose);
  // Escape closes a window of its own, as it does a dialog.
  auto* escape = new QShortcut(QKeySequence::Cancel, widget);
  connect(escape, &QShortcut::activated, widget, &QWidget::close);
  widget->setWindowTitle(dialogTitle());
  windows_[&view] = widget;
  // A window the user closes leaves the same way as one the controller closes.
  connect(widget, &QObject::destroyed, this, [this, &view] {
    if (windows_.erase(&view) > 0) view.viewDidDisappear();
  });
  view.viewWillAppear();
  widget->show();
}

void QtPlatform::closeWindow(app::ViewController& view) {
  const auto open = windows_.find(&view);
  if (open == windows_.end()) return;
  QPointer<QWidget> widget = open->second;
  windows_.erase(open);
  if (widget) widget->close();
  view.viewDidDisappear();
}

void QtPlatform::runWithProgress(app::Pane& covered, app::Label* stage, std::function<void()> task,
                                 std::function<void()> done) {
  QWidget* target = nullptr;
  if (const auto pane = panes_.find(&covered); pane != panes_.end() && pane->second) {
    target = pane->second;
  } else if (main_window_) {
    target = main_window_;
  }
  QPointer<ProgressOverlay> overlay = target ? new ProgressOverlay(target, stage) : nullptr;

  QThread* thread = QThread::create(std::move(task));
  running_.push_back(thread);
  // finished is emitted on the worker thread; the context object queues the rest to this one.
  connect(thread, &QThread::finished, this, [this, thread, overlay, done = std::move(done)] {
    thread->wait();
    std::erase(running_, thread);
    thread->deleteLater();
    delete overlay.data();
    if (done) done();
  });
  thread->start();
}

void QtPlatform::postToUiThread(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(ui_tasks_mutex_);
    ui_tasks_.push_back(std::move(task));
  }
  QMetaObject::invokeMethod(this, &QtPlatform::runUiTasks, Qt::QueuedConnection);
}

// The queue is serial: a task that shows a modal box runs a nested event loop, and the tasks
// queued behind it wait until it has returned, so several messages follow one another instead of
// piling up in reverse order.
void QtPlatform::runUiTasks() {
  if (running_ui_tasks_) return;
  running_ui_tasks_ = true;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(ui_tasks_mutex_);
      if (ui_tasks_.empty()) break;
      task = std::move(ui_tasks_.front());
      ui_tasks_.pop_front();
    }
    task();
  }
  running_ui_tasks_ = false;
}

void QtPlatform::exitProcess(int status) {
  if (exit_handler_) {
    exit_handler_(status);
    return;
  }
  // At once: the web engine's helper processes and threads are not waited for.
  std::fflush(nullptr);
  std::_Exit(status);
}

void QtPlatform::setWindowTitle(const std::string& title) {
  if (main_window_) main_window_->setWindowTitle(ToQString(title));
}

std::string QtPlatform::interfaceLanguage() const {
  return CurrentLanguage() == InterfaceLanguage::kEnglish ? "en" : "zh-TW";
}

}  // namespace orv::desktop
