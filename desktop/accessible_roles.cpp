// SPDX-License-Identifier: Apache-2.0
#include "desktop/accessible_roles.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QTableView>

namespace orv::desktop {
namespace {

// A button's text as read aloud: without the mark of its mnemonic.
QString WithoutMnemonic(QString text) {
  text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
  return text;
}

bool InNavigation(const QObject* object) {
  return object->parent() != nullptr && object->parent()->objectName() == kNavigationName;
}

// A navigation item: a page tab when it shows a pane, a push button otherwise (the FAQ, which
// opens a window).
class NavigationItemAccessible final : public QAccessibleWidget {
 public:
  explicit NavigationItemAccessible(QAbstractButton* button)
      : QAccessibleWidget(button, QAccessible::PageTab) {}

  QAccessible::Role role() const override {
    return button()->isCheckable() ? QAccessible::PageTab : QAccessible::Button;
  }
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name && button()->accessibleName().isEmpty()) {
      return WithoutMnemonic(button()->text());
    }
    return QAccessibleWidget::text(kind);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    if (button()->isCheckable()) {
      state.selectable = true;
      state.selected = button()->isChecked();
    }
    return state;
  }
  QStringList actionNames() const override {
    return {QAccessibleActionInterface::pressAction(),
            QAccessibleActionInterface::setFocusAction()};
  }
  void doAction(const QString& action) override {
    if (action != QAccessibleActionInterface::pressAction()) {
      QAccessibleWidget::doAction(action);
      return;
    }
    // Queued: the item's action may open a modal box, which must not run inside the call of
    // the accessibility bus.
    if (button()->isEnabled()) {
      QMetaObject::invokeMethod(button(), &QAbstractButton::click, Qt::QueuedConnection);
    }
  }

 private:
  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// A window of its own carries the tool's title, as every window does; its page's title, when it
// shows one, says which window it is.
class OwnWindowAccessible final : public QAccessibleWidget {
 public:
  explicit OwnWindowAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}

  QString text(QAccessible::Text kind) const override {
    const QString own = QAccessibleWidget::text(kind);
    if (kind != QAccessible::Name) return own;
    for (const QWidget* child : widget()->findChildren<QWidget*>()) {
      if (QByteArray(child->metaObject()->className()) == "QWebEngineView" &&
          !child->accessibleName().isEmpty()) {
        return own.isEmpty() ? child->accessibleName() : child->accessibleName() + " – " + own;
      }
    }
    return own;
  }
};

QAccessibleInterface* ToolRoles(const QString& class_name, QObject* object) {
  if (object == nullptr || !object->isWidgetType()) return nullptr;
  auto* widget = static_cast<QWidget*>(object);
  if (auto* button = qobject_cast<QAbstractButton*>(widget);
      button != nullptr && InNavigation(button)) {
    return new NavigationItemAccessible(button);
  }
  if (object->objectName() == kNavigationName && qobject_cast<QFrame*>(widget) != nullptr) {
    return new QAccessibleWidget(widget, QAccessible::PageTabList,
                                 QCoreApplication::translate("MainWindow", "功能選單"));
  }
  // A plain widget shown as a window of its own; dialogs and the main window have their roles.
  if (class_name == QLatin1String("QWidget") && widget->isWindow() &&
      qobject_cast<QDialog*>(widget) == nullptr && qobject_cast<QMainWindow*>(widget) == nullptr) {
    return new OwnWindowAccessible(widget);
  }
  return nullptr;
}

// CaptionBefore finds, in |layout| and the layouts in it, the text of the last label laid out
// before |widget|; |found| tells whether |widget| was reached.
QString CaptionBefore(QLayout* layout, const QWidget* widget, bool& found, QString caption = {}) {
  for (int i = 0; layout != nullptr && i < layout->count() && !found; ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (item->widget() == widget) {
      found = true;
    } else if (auto* label = qobject_cast<QLabel*>(item->widget());
               label != nullptr && !label->text().trimmed().isEmpty()) {
      caption = label->text();
    } else if (item->layout() != nullptr) {
      caption = CaptionBefore(item->layout(), widget, found, caption);
    }
  }
  return caption;
}

// Names each table after the heading or caption laid out above it, as a sighted customer reads
// it, when the table is first shown: by then it has its place in the layout.
class TableNamer final : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show) return false;
    auto* table = qobject_cast<QTableView*>(watched);
    if (table == nullptr || !table->accessibleName().isEmpty() ||
        table->parentWidget() == nullptr) {
      return false;
    }
    bool found = false;
    const QString caption = CaptionBefore(table->parentWidget()->layout(), table, found);
    if (found && !caption.isEmpty()) table->setAccessibleName(caption);
    return false;
  }
};

}  // namespace

void InstallAccessibleRoles() {
  static const bool installed = [] {
    QAccessible::installFactory(&ToolRoles);
    qApp->installEventFilter(new TableNamer);
    return true;
  }();
  (void)installed;
}

void TellSelectionChanged(QAbstractButton* tab) {
  QAccessible::State changed;
  changed.selected = true;
  QAccessibleStateChangeEvent event(tab, changed);
  QAccessible::updateAccessibility(&event);
}

}  // namespace orv::desktop
