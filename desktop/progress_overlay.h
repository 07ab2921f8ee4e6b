// SPDX-License-Identifier: Apache-2.0
// A translucent cover with a busy indicator over a pane while a task runs off the UI thread, with a
// line that says which stage of the task runs. A screen reader hears each stage: the overlay
// holds the focus and takes the stage as its name. When it goes, the focus goes to the pane's
// action, else to the pane's first control.
#ifndef ORV_DESKTOP_PROGRESS_OVERLAY_H
#define ORV_DESKTOP_PROGRESS_OVERLAY_H

#include <QList>
#include <QPointer>
#include <QWidget>

#include "app/controls.h"

namespace orv::desktop {

class ProgressOverlay final : public QWidget {
  Q_OBJECT
 public:
  // The overlay covers |covered| as it is resized and disables the widgets under it, so neither
  // mouse nor keyboard reaches them; they are enabled again when the overlay is destroyed. The
  // line under the indicator shows |stage| and follows it; without one it reads
  // "處理中，請稍候…".
  ProgressOverlay(QWidget* covered, app::Label* stage);
  ~ProgressOverlay() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void announce(const QString& stage);
  void focusOnwards(QWidget* covered);

  QList<QPointer<QWidget>> disabled_;
};

}  // namespace orv::desktop

#endif  // ORV_DESKTOP_PROGRESS_OVERLAY_H
