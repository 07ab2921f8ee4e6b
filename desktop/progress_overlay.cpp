#include "progress_overlay.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include "bindings.h"

namespace orv::app::qt {

ProgressOverlay::ProgressOverlay(QWidget* covered, Label* stage) : QWidget(covered) {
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
  busy->setRange(0, 0);  // no known end: a moving busy indicator
  busy->setTextVisible(false);
  busy->setFixedWidth(260);
  auto* label = new QLabel(QCoreApplication::translate("ProgressOverlay", "處理中，請稍候…"), this);
  label->setObjectName(QStringLiteral("progressStage"));
  label->setAlignment(Qt::AlignHCenter);
  if (stage != nullptr) BindLabel(label, *stage);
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

}  // namespace orv::app::qt
