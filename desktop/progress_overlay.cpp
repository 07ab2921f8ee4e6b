// SPDX-License-Identifier: Apache-2.0
#include "desktop/progress_overlay.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include "desktop/bindings.h"
#include "desktop/bound_widgets.h"

namespace orv::desktop {

ProgressOverlay::ProgressOverlay(QWidget* covered, app::Label* stage) : QWidget(covered) {
  setObjectName(QStringLiteral("progressOverlay"));
  for (QWidget* child : covered->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child != this && child->isEnabled()) {
      child->setEnabled(false);
      disabled_.append(child);
    }
  }

  auto* layout = new QVBoxLayout(this);
  layout->addStretch();
  auto* busy = new QProgressBar(this);
  busy->setObjectName(QStringLiteral("progressBar"));
  busy->setAccessibleName(QCoreApplication::translate("ProgressOverlay", "處理進度"));
  busy->setRange(0, 0);  // no known end: a moving busy indicator
  busy->setTextVisible(false);
  busy->setFixedWidth(260);
  auto* label = new QLabel(QCoreApplication::translate("ProgressOverlay", "處理中，請稍候…"), this);
  label->setObjectName(QStringLiteral("progressStage"));
  label->setAlignment(Qt::AlignHCenter);
  if (stage != nullptr) {
    BindLabel(label, *stage);
    // After the label's own listener, so the label shows the stage it announces.
    stage->onChange([guard = QPointer<ProgressOverlay>(this), label] {
      if (guard) guard->announce(label->text());
    });
  }
  // The overlay holds the focus while it is up: its name is the stage a screen reader reads.
  setAccessibleName(label->text());
  layout->addWidget(busy, 0, Qt::AlignHCenter);
  layout->addWidget(label, 0, Qt::AlignHCenter);
  layout->addStretch();

  setGeometry(covered->rect());
  covered->installEventFilter(this);
  setFocusPolicy(Qt::StrongFocus);
  raise();
  show();
  setFocus();
}

ProgressOverlay::~ProgressOverlay() {
  for (const QPointer<QWidget>& widget : disabled_) {
    if (widget) widget->setEnabled(true);
  }
  // The focus goes on where the customer goes on, not to whatever Qt picks.
  QWidget* focus = QApplication::focusWidget();
  const bool had_focus =
      focus == this || isAncestorOf(focus) || parentWidget()->window()->focusWidget() == this;
  if (had_focus) focusOnwards(parentWidget());
}

void ProgressOverlay::announce(const QString& stage) {
  // Renaming the focused object is what a screen reader reads out, as it would a live region.
  if (!stage.isEmpty() && stage != accessibleName()) setAccessibleName(stage);
}

void ProgressOverlay::focusOnwards(QWidget* covered) {
  for (QWidget* content : covered->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    QWidget* action = PaneAction(content);
    if (action != nullptr && action->isEnabled() && action->isVisibleTo(covered)) {
      action->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
  // Else the pane's first control that Tab reaches, a table aside: one given the focus marks
  // its first row as chosen.
  QWidget* widget = covered;
  while ((widget = widget->nextInFocusChain()) != covered) {
    if (covered->isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus) &&
        widget->isEnabled() && widget->isVisibleTo(covered) &&
        qobject_cast<QAbstractItemView*>(widget) == nullptr && widget != this &&
        !isAncestorOf(widget)) {
      widget->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
}

bool ProgressOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
  }
  return QWidget::eventFilter(watched, event);
}

void ProgressOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QColor veil = palette().color(QPalette::Window);
  veil.setAlpha(200);
  painter.fillRect(rect(), veil);
}

}  // namespace orv::desktop
