// A translucent cover with a busy indicator over a pane while a task runs off the UI thread.
#ifndef ORV_APP_QT_PROGRESS_OVERLAY_H
#define ORV_APP_QT_PROGRESS_OVERLAY_H

#include <QList>
#include <QPointer>
#include <QWidget>

namespace orv::app::qt {

class ProgressOverlay final : public QWidget {
  Q_OBJECT
 public:
  // The overlay covers |covered| as it is resized and disables the widgets under it, so neither
  // mouse nor keyboard reaches them; they are enabled again when the overlay is destroyed.
  explicit ProgressOverlay(QWidget* covered);
  ~ProgressOverlay() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QList<QPointer<QWidget>> disabled_;
};

}  // namespace orv::app::qt

#endif  // ORV_APP_QT_PROGRESS_OVERLAY_H
