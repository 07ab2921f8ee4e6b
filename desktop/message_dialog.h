// SPDX-License-Identifier: Apache-2.0
// The modal message box of the platform: message text, an information or warning icon, buttons
// in the given order, Escape and Return bound as the caller asks, and an optional embedded view.
#ifndef ORV_DESKTOP_MESSAGE_DIALOG_H
#define ORV_DESKTOP_MESSAGE_DIALOG_H

#include <QDialog>
#include <QString>

#include "app/platform.h"

class QKeyEvent;

namespace orv::desktop {

class MessageDialog final : public QDialog {
  Q_OBJECT
 public:
  // |accessory| (may be null) is placed below the message text and owned by the dialog.
  MessageDialog(const app::MessageBox& box, QWidget* accessory, const QString& title,
                QWidget* parent);

  // run shows the dialog modally and returns 1000 + the index of the pressed button.
  int run();

 protected:
  // Escape, the window's close button and the window manager close the box only when a button
  // is bound to Escape, or the box has only one button, and then answer as that button. Return
  // presses the focused button, or from anywhere else the one bound to Return.
  void reject() override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int escape_button_;
  int return_button_;
  int button_count_;
};

}  // namespace orv::desktop

#endif  // ORV_DESKTOP_MESSAGE_DIALOG_H
