// SPDX-License-Identifier: Apache-2.0
#include "desktop/main_window.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "desktop/accessible_roles.h"
#include "desktop/bindings.h"
#include "desktop/bound_widgets.h"
#include "desktop/language_choice.h"
#include "desktop/qt_platform.h"
#include "desktop/readable_colours.h"
#include "desktop/view_factory.h"
#include "desktop/web_views.h"

namespace orv::desktop {
namespace {

constexpr char kGeometryKey[] = "window/geometry";

constexpr char kNavigationStyle[] = R"(
QFrame#navigation { background: palette(alternate-base); border-right: 1px solid palette(mid); }
QFrame#navigation QPushButton {
  text-align: left; padding: 9px 16px; border: none; border-radius: 4px; margin: 1px 6px;
}
QFrame#navigation QPushButton:hover:enabled:!checked { background: palette(midlight); }
QFrame#navigation QPushButton:focus { outline: none; border: 1px solid palette(highlight); }
QFrame#loginBar { border-bottom: 1px solid palette(mid); }
QLabel#loginLabel { font-weight: bold; }
)";

// NavigationButton is a checkable navigation item whose mark the window sets to show the pane on
// screen. A screen reader's action on a checkable button only toggles it, which neither clicks
// nor presses it; so any change of the mark but a click's or the window's own runs the button as
// a click.
constexpr int kNavigationWidth = 210;

class NavigationButton final : public QPushButton {
 public:
  explicit NavigationButton(QWidget* parent) : QPushButton(parent) {}

  void setMarked(bool marked) {
    const bool outer = std::exchange(own_change_, true);
    const bool changed = isChecked() != marked;
    setChecked(marked);
    own_change_ = outer;
    if (changed) TellSelectionChanged(this);
  }

 protected:
  void nextCheckState() override {
    const bool outer = std::exchange(own_change_, true);
    QPushButton::nextCheckState();
    own_change_ = outer;
  }
  // Called by setChecked and toggle. Queued: the action may open a modal box, which must not
  // run inside the toggle.
  void checkStateSet() override {
    QPushButton::checkStateSet();
    if (!own_change_ && isCheckable()) {
      QMetaObject::invokeMethod(this, &QAbstractButton::click, Qt::QueuedConnection);
    }
  }

 private:
  bool own_change_ = false;
};

// ClearSelections unmarks every row of the tables in |container|, in the controllers too.
void ClearSelections(QWidget* container) {
  for (auto* view : container->findChildren<QAbstractItemView*>()) {
    if (view->selectionModel() != nullptr) view->selectionModel()->clear();
  }
}

QLineEdit* LoginField(app::TextField& field, const QString& name, const QString& placeholder,
                      QWidget* parent) {
  QLineEdit* edit = BoundLineEdit(field, name, parent, 170);
  edit->setPlaceholderText(placeholder);
  return edit;
}

}  // namespace

MainWindow::MainWindow(QtPlatform& platform, const ViewFactory& views, WebViews& web_views,
                       QWidget* parent)
    : QMainWindow(parent), platform_(platform), views_(views), web_views_(web_views) {
  setObjectName(QStringLiteral("mainWindow"));
  setMinimumSize(880, 580);
  resize(1080, 720);
  KeepTextsReadable(this, QString::fromUtf8(kNavigationStyle));
  InstallAccessibleRoles();
  // Where the customer left it last time; the toolkit keeps it on a screen that is there now.
  restoreGeometry(ToolSettings()->value(QLatin1String(kGeometryKey)).toByteArray());
}

void MainWindow::bind(app::mainController& main) {
  auto* central = new QWidget(this);
  auto* outer = new QVBoxLayout(central);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  outer->addWidget(buildLoginBar(main, central));
  // Among the central widget's children, the order a screen reader goes through them in, the
  // panes come before the navigation.
  stack_ = new QStackedWidget(central);
  stack_->setObjectName(QStringLiteral("panes"));

  auto* body = new QHBoxLayout;
  body->setSpacing(0);
  body->addWidget(buildNavigation(main, central));
  welcome_ = buildWelcome();
  stack_->addWidget(welcome_);
  for (app::Pane* pane : main.panes()) {
    QWidget* widget = buildPane(main, *pane);
    stack_->addWidget(widget);
    followPane(*pane, widget);
  }
  body->addWidget(stack_, 1);
  outer->addLayout(body, 1);
  setCentralWidget(central);
  syncNavigation();
  followLogin(main);
  buildMenus(main);
  // Key presses on the window's buttons: Return presses them, the navigation's keys move and
  // choose.
  qApp->installEventFilter(this);
  connect(qApp, &QApplication::focusChanged, this,
          [this](QWidget*, QWidget* now) { followFocus(now); });
}

void MainWindow::followLogin(app::mainController& main) {
  // The label turns visible at a login and hidden at a logout, after the fields changed state.
  login_shown_ = !main.loginLabel.hidden();
  main.loginLabel.onChange([this, &main] {
    if (main.loginLabel.hidden() != login_shown_) return;
    login_shown_ = !main.loginLabel.hidden();
    if (login_shown_) {
      focus_next_pane_ = true;
    } else {
      // The next customer sees nothing of what the last one chose.
      ClearSelections(stack_);
      if (account_field_ != nullptr) account_field_->setFocus(Qt::OtherFocusReason);
    }
  });
}

QWidget* MainWindow::buildLoginBar(app::mainController& main, QWidget* parent) {
  auto* bar = new QFrame(parent);
  bar->setObjectName(QStringLiteral("loginBar"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(16, 10, 16, 10);
  row->setSpacing(8);

  QLineEdit* account =
      LoginField(main.account, QStringLiteral("account"),
                 QCoreApplication::translate("MainWindow", "身分證字號／帳號"), bar);
  account_field_ = account;
  QLineEdit* pass = LoginField(main.pass, QStringLiteral("pass"),
                               QCoreApplication::translate("MainWindow", "密碼"), bar);
  // Return in the account field moves on to the password, as in a login form.
  connect(account, &QLineEdit::returnPressed, pass, [pass] { pass->setFocus(); });
  QPushButton* login = BoundButton(main.loginButton, QStringLiteral("loginButton"), bar);
  login->setDefault(true);
  auto* label = new QLabel(bar);
  label->setObjectName(QStringLiteral("loginLabel"));
  BindLabel(label, main.loginLabel);
  QPushButton* logout = BoundButton(main.logoutButton, QStringLiteral("logoutButton"), bar);

  auto* account_caption = new QLabel(QCoreApplication::translate("MainWindow", "帳號"), bar);
  account_caption->setBuddy(account);
  auto* pass_caption = new QLabel(QCoreApplication::translate("MainWindow", "密碼"), bar);
  pass_caption->setBuddy(pass);
  row->addWidget(account_caption);
  row->addWidget(account);
  row->addSpacing(8);
  row->addWidget(pass_caption);
  row->addWidget(pass);
  row->addWidget(login);
  row->addSpacing(16);
  row->addWidget(label);
  row->addStretch(1);
  row->addWidget(logout);

  setTabOrder(account, pass);
  setTabOrder(pass, login);
  setTabOrder(login, logout);
  account->setFocus();
  return bar;
}

QWidget* MainWindow::buildNavigation(app::mainController& main, QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(kNavigationName);
  // The chosen pane stays marked as clearly while another window has the focus.
  QPalette palette = frame->palette();
  for (const auto role : {QPalette::Highlight, QPalette::HighlightedText}) {
    palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
  }
  frame->setPalette(palette);
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(0, 12, 0, 12);
  column->setSpacing(2);

  QWidget* previous = nullptr;
  const auto add_button = [&](std::string_view name, app::Button& button, app::Pane* pane) {
    auto* widget = new NavigationButton(frame);
    widget->setObjectName(QString::fromLatin1(name.data(), static_cast<int>(name.size())));
    widget->setAutoDefault(false);
    widget->setCheckable(pane != nullptr);
    // Connected before the action: while its request blocks the window, the chosen item alone
    // shows as marked.
    if (pane != nullptr)
      connect(widget, &QPushButton::clicked, this, [this, widget] { markOnly(widget); });
    BindButton(widget, button);
    // The button shows whether its pane is on screen; the controller alone decides that.
    connect(widget, &QPushButton::clicked, this, [this] { syncNavigation(); });
    column->addWidget(widget);
    if (pane != nullptr) navigation_.emplace_back(widget, pane);
    if (previous != nullptr) setTabOrder(previous, widget);
    previous = widget;
  };
  bool information_started = false;
  for (const app::PaneRoute& row : main.routes()) {
    if (row.button == nullptr) continue;
    // The information views need no login; a gap sets them apart.
    if (!row.needs_login && !std::exchange(information_started, true)) column->addSpacing(14);
    add_button(row.button_name, *row.button, row.pane);
  }
  add_button("faqButton", main.faqButton, nullptr);
  column->addStretch(1);
  QWidget* language = MakeLanguageChoice(frame, [this](const QString& from_next_start) {
    app::MessageBox told;
    told.message = from_next_start.toStdString();
    told.style = app::AlertStyle::kInformational;
    platform_.runModal(told);
  });
  column->addWidget(language);
  setTabOrder(previous, language->findChild<QWidget*>(QStringLiteral("languageChoice")));
  // As wide as the widest item needs, in any language, and never narrower than the Chinese
  // column the panes were laid out beside.
  int widest = kNavigationWidth;
  for (const auto* button : frame->findChildren<NavigationButton*>()) {
    widest = std::max(widest, button->sizeHint().width() + column->contentsMargins().left() +
                                  column->contentsMargins().right());
  }
  frame->setFixedWidth(widest);
  navigation_frame_ = frame;
  return frame;
}

QWidget* MainWindow::buildPane(app::mainController& main, app::Pane& pane) {
  auto* container = new QWidget(stack_);
  container->setObjectName(QString::fromStdString(pane.name()));
  auto* layout = new QVBoxLayout(container);
  layout->setContentsMargins(0, 0, 0, 0);
  if (&pane == main.route(app::PaneId::kEnvDetect).pane) {
    deferred_[&pane] = [this, &main](QWidget* parent) {
      return web_views_.make(main.detect_webview, QStringLiteral("detect_webview"), parent);
    };
  } else if (&pane == main.route(app::PaneId::kAgreement).pane) {
    deferred_[&pane] = [&main](QWidget* parent) {
      auto* text = new QTextBrowser(parent);
      BindTextBrowser(text, main.agreementText);
      return text;
    };
  } else if (app::ViewController* view = pane.content(); view != nullptr) {
    deferred_[&pane] = [this, view](QWidget* parent) {
      QWidget* widget = views_.build(*view, ViewPlacement::kPane, parent);
      if (widget == nullptr) {
        platform_.log("no widgets for the view " + std::string(view->identifier()));
      }
      return widget;
    };
  }
  // A pane whose workflow has no view yet keeps its place, empty.
  platform_.registerPane(pane, container);
  return container;
}

QWidget* MainWindow::buildWelcome() {
  auto* page = new QWidget(stack_);
  page->setObjectName(QStringLiteral("welcome"));
  auto* layout = new QVBoxLayout(page);
  layout->addStretch(2);
  auto* icon = new QLabel(page);
  icon->setPixmap(windowIcon().pixmap(128, 128));
  icon->setAlignment(Qt::AlignHCenter);
  auto* hint =
      new QLabel(QCoreApplication::translate("MainWindow", "請於上方輸入帳號及密碼登入。"), page);
  // Muted as a field's hint, in the window's style sheet.
  hint->setObjectName(QStringLiteral("welcomeHint"));
  hint->setAlignment(Qt::AlignHCenter);
  layout->addWidget(icon);
  layout->addWidget(hint);
  layout->addStretch(3);
  return page;
}

void MainWindow::buildDeferredContent(app::Pane& pane, QWidget* container) {
  const auto deferred = deferred_.find(&pane);
  if (deferred == deferred_.end()) return;
  const ContentBuilder build = std::move(deferred->second);
  deferred_.erase(deferred);
  if (QWidget* content = build(container)) container->layout()->addWidget(content);
}

namespace {

// FocusFirstIn gives the focus to the first widget of |container| that takes it by Tab, other
// than a table, and tells whether there was one. A table given the focus makes its first row
// current, which then looks chosen.
bool FocusFirstIn(QWidget* container) {
  QWidget* widget = container;
  while ((widget = widget->nextInFocusChain()) != container) {
    if (container->isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus) &&
        widget->isEnabled() && widget->isVisibleTo(container) &&
        qobject_cast<QAbstractItemView*>(widget) == nullptr) {
      widget->setFocus(Qt::OtherFocusReason);
      return true;
    }
  }
  return false;
}

// FocusPane gives the focus to the action the pane is for (its content's PaneAction, such as
// the apply button) when that takes input, otherwise to the pane's first control, otherwise to
// |fallback|, the pane's navigation item.
void FocusPane(QWidget* container, QWidget* fallback) {
  for (QWidget* content : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    QWidget* chosen = PaneAction(content);
    if (chosen != nullptr && chosen->isEnabled() && chosen->isVisibleTo(container)) {
      chosen->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
  if (FocusFirstIn(container)) return;
  (fallback != nullptr ? fallback : container)->setFocus(Qt::OtherFocusReason);
}

}  // namespace

void MainWindow::followPane(app::Pane& pane, QWidget* widget) {
  panes_.emplace_back(&pane, widget);
  // Runs before the pane's appearance steps, so a box they open finds the pane on screen, and a
  // web view made here gets the page those steps load.
  pane.onChange([this, &pane, guard = QPointer<QWidget>(widget)] {
    if (!guard) return;
    if (!pane.hidden()) {
      buildDeferredContent(pane, guard);
      stack_->setCurrentWidget(guard);
      if (focus_next_pane_) {
        focus_next_pane_ = false;
        // Once the pane's appearance steps have run, which decide whether its action is enabled.
        QPointer<QWidget> item = navigationItem(pane);
        QTimer::singleShot(0, guard, [guard, item] { FocusPane(guard, item); });
      }
    } else if (stack_->currentWidget() == guard) {
      QWidget* next = welcome_;
      for (const auto& [other, other_widget] : panes_) {
        if (!other->hidden()) next = other_widget;
      }
      stack_->setCurrentWidget(next);
    }
    syncNavigation();
  });
}

QWidget* MainWindow::navigationItem(const app::Pane& pane) const {
  for (const auto& [button, shown] : navigation_) {
    if (shown == &pane) return button;
  }
  return nullptr;
}

void MainWindow::markOnly(QAbstractButton* chosen) {
  for (const auto& [button, pane] : navigation_) {
    static_cast<NavigationButton*>(button)->setMarked(button == chosen);
  }
  // Painted now: the action that follows may block the event loop.
  if (navigation_frame_ != nullptr && isVisible()) navigation_frame_->repaint();
}

void MainWindow::syncNavigation() {
  for (const auto& [button, pane] : navigation_) {
    static_cast<NavigationButton*>(button)->setMarked(!pane->hidden());
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (platform_.busy()) {
    app::MessageBox refusal;
    refusal.message =
        QCoreApplication::translate("MainWindow", "作業處理中，請待完成後再關閉本工具。")
            .toStdString();
    refusal.style = app::AlertStyle::kInformational;
    platform_.runModal(refusal);
    event->ignore();
    return;
  }
  ToolSettings()->setValue(QLatin1String(kGeometryKey), saveGeometry());
  event->accept();
}

namespace {

bool Unmodified(const QKeyEvent* event) {
  return (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  auto* button = qobject_cast<QAbstractButton*>(watched);
  if (button == nullptr || button->window() != this) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (auto* item = dynamic_cast<NavigationButton*>(button)) {
    // The press chose the item already.
    if (event->type() == QEvent::KeyRelease) return key->key() == Qt::Key_Space && Unmodified(key);
    return navigationKey(item, key);
  }
  // A button leaves Return to its window unless it is a dialog's default; here the focused one
  // is meant, as with Space. Only a key sent to the button itself: one a field passed on is not.
  const auto* push = qobject_cast<QPushButton*>(button);
  if (event->type() == QEvent::KeyPress &&
      (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && Unmodified(key) &&
      button->isEnabled() && (push == nullptr || (!push->isDefault() && !push->autoDefault()))) {
    button->click();
    return true;
  }
  return false;
}

bool MainWindow::navigationKey(QAbstractButton* item, QKeyEvent* event) {
  if (!Unmodified(event)) return false;
  const QList<NavigationButton*> items = navigation_frame_->findChildren<NavigationButton*>();
  const qsizetype at = items.indexOf(static_cast<NavigationButton*>(item));
  // The arrows stay among the items: beyond the last lies the language chooser, which the next
  // arrow would switch.
  const auto move = [&](qsizetype from, int step) {
    for (qsizetype i = from + step; i >= 0 && i < items.size(); i += step) {
      if (items[i]->isEnabled()) {
        items[i]->setFocus(Qt::TabFocusReason);
        return;
      }
    }
  };
  switch (event->key()) {
    case Qt::Key_Up:
      move(at, -1);
      return true;
    case Qt::Key_Down:
      move(at, 1);
      return true;
    case Qt::Key_Home:
      move(-1, 1);
      return true;
    case Qt::Key_End:
      move(items.size(), -1);
      return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (!event->isAutoRepeat()) chooseByKeyboard(item);
      return true;
    default:
      return false;
  }
}

void MainWindow::chooseByKeyboard(QAbstractButton* item) {
  if (!item->isEnabled()) return;
  // Chosen by keyboard, the pane takes the focus, so its controls are one Tab away rather than
  // past the rest of the navigation.
  focus_next_pane_ = true;
  item->click();
  if (!std::exchange(focus_next_pane_, false)) return;  // the pane shown took it
  for (const auto& [button, pane] : navigation_) {
    if (button != item || pane->hidden()) continue;
    for (const auto& [shown, widget] : panes_) {
      if (shown == pane) FocusPane(widget, item);
    }
  }
}

void MainWindow::followFocus(QWidget* now) {
  if (stack_ == nullptr) return;
  if (now != nullptr && now->window() != this) {
    // A box or another window has it: what had it here gets it back (event()), even when the
    // toolkit moves the window's focus widget meanwhile.
    if (!std::exchange(away_recorded_, true)) focus_before_away_ = focusWidget();
    return;
  }
  if (now != nullptr && stack_->isAncestorOf(now)) {
    pane_focus_ = now;
    pane_had_focus_ = true;
    pane_focus_lost_ = false;
    return;
  }
  if (!pane_had_focus_) return;
  // Asked now, while a pane hidden for a moment (a refresh) is still hidden; a deleted control is
  // seen once the deletion is over.
  if (!pane_focus_ || !pane_focus_->isVisible() || !pane_focus_->isEnabled()) {
    pane_focus_lost_ = true;
  }
  QTimer::singleShot(0, this, [this] { focusPaneAgain(); });
}

void MainWindow::focusPaneAgain() {
  if (!pane_had_focus_) return;
  QWidget* focus = QApplication::focusWidget();
  // In a box or another window: asked again when the focus comes back.
  if (focus != nullptr && focus->window() != this) return;
  if (focus != nullptr && stack_->isAncestorOf(focus)) return;
  const bool lost = pane_focus_lost_ || !pane_focus_;
  pane_had_focus_ = false;
  pane_focus_lost_ = false;
  if (lost) focusCurrentPane();  // otherwise the customer moved on
}

bool MainWindow::event(QEvent* event) {
  // Sent before the toolkit restores the focus, which then takes the window's focus widget.
  // Not while a box or a chooser is still up over it: the focus goes there.
  if (event->type() == QEvent::WindowActivate && stack_ != nullptr &&
      QApplication::activeModalWidget() == nullptr) {
    const auto usable = [](const QWidget* widget) {
      return widget != nullptr && widget->isVisible() && widget->isEnabled();
    };
    QWidget* now = focusWidget();
    QWidget* before = std::exchange(away_recorded_, false) ? focus_before_away_.data() : now;
    // A pane that took the focus meanwhile (one chosen by keyboard) keeps it.
    if (!(usable(now) && stack_->isAncestorOf(now))) {
      if (usable(before)) {
        if (before != now) before->setFocus(Qt::ActiveWindowFocusReason);
      } else {
        focusCurrentPane();
      }
    }
  }
  return QMainWindow::event(event);
}

void MainWindow::focusCurrentPane() {
  QWidget* current = stack_->currentWidget();
  for (const auto& [pane, widget] : panes_) {
    if (widget == current) FocusPane(widget, navigationItem(*pane));
  }
}

void MainWindow::buildMenus(app::mainController& main) {
  QMenu* file = menuBar()->addMenu(QCoreApplication::translate("MainWindow", "檔案(&F)"));
  QAction* quit = file->addAction(QCoreApplication::translate("MainWindow", "結束(&X)"));
  quit->setShortcut(QKeySequence::Quit);
  connect(quit, &QAction::triggered, this, &QWidget::close);

  // The functions of the navigation, with Ctrl and their number.
  QMenu* functions = menuBar()->addMenu(QCoreApplication::translate("MainWindow", "功能(&N)"));
  int number = 0;
  for (const app::PaneRoute& row : main.routes()) {
    if (row.button == nullptr) continue;
    auto* item = qobject_cast<QAbstractButton*>(navigationItem(*row.pane));
    if (item == nullptr) continue;
    QAction* action = functions->addAction(ToQString(row.button->title()));
    action->setShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + number++)));
    action->setEnabled(row.button->enabled());
    row.button->onChange([action = QPointer<QAction>(action), button = row.button] {
      if (action) action->setEnabled(button->enabled());
    });
    connect(action, &QAction::triggered, this, [this, item] { chooseByKeyboard(item); });
  }
  functions->addSeparator();
  QAction* logout = functions->addAction(ToQString(main.logoutButton.title()));
  logout->setEnabled(main.logoutButton.enabled());
  main.logoutButton.onChange([logout = QPointer<QAction>(logout), &main] {
    if (logout) logout->setEnabled(main.logoutButton.enabled());
  });
  connect(logout, &QAction::triggered, this, [&main] { main.logoutButton.press(); });

  QMenu* help = menuBar()->addMenu(QCoreApplication::translate("MainWindow", "說明(&H)"));
  QAction* faq = help->addAction(ToQString(main.faqButton.title()));
  faq->setShortcut(QKeySequence::HelpContents);
  connect(faq, &QAction::triggered, this, [&main] { main.faqButton.press(); });
  QAction* about = help->addAction(QCoreApplication::translate("MainWindow", "關於本工具(&A)"));
  connect(about, &QAction::triggered, this, [this, &main] { showAbout(main); });
}

void MainWindow::showAbout(app::mainController& main) {
  app::MessageBox about;
  about.style = app::AlertStyle::kInformational;
  about.message =
      QCoreApplication::translate("MainWindow", "%1 %2\n\n授權條款：Apache-2.0\n連線的服務：%3")
          .arg(QCoreApplication::translate("AppDelegate", "ORV證劵軟體憑證工具"),
               ToQString(std::string(app::kBuiltInVersion)), ToQString(main.app().serviceUrl("")))
          .toStdString();
  platform_.runModal(about);
}

}  // namespace orv::desktop
