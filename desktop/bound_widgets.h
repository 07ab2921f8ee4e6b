// SPDX-License-Identifier: Apache-2.0
// The widgets every view builds from the control models, made and bound in one place: a named line
// edit, a named push button, the row a button ends, and the row of a path field with its browse
// button.
#ifndef ORV_DESKTOP_BOUND_WIDGETS_H
#define ORV_DESKTOP_BOUND_WIDGETS_H

#include <QString>

#include "app/controls.h"

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace orv::desktop {

// BoundLineEdit makes a line edit named |object_name|, at least |min_width| pixels wide, bound to
// |field|.
QLineEdit* BoundLineEdit(app::TextField& field, const QString& object_name, QWidget* parent,
                         int min_width = 320);

// BoundButton makes a push button named |object_name| bound to |button|. It never becomes a
// dialog's default button: Return belongs to the field or the box it is in.
QPushButton* BoundButton(app::Button& button, const QString& object_name, QWidget* parent,
                         int min_width = 0);

// BoundButtonRow adds to |column| a row that ends in a push button (BoundButton, named
// |object_name|, at least |min_width| wide): |lead| before it takes the room left, or, without a
// lead, empty room does. Returns the button.
QPushButton* BoundButtonRow(QBoxLayout* column, app::Button& button, const QString& object_name,
                            QWidget* parent, int min_width = 0, QWidget* lead = nullptr);

// PathRow is a path field with its browse button beside it, in the tab order path, browse, and
// the caption |caption| for the row. The caption names the field: a form cannot, as the field
// is not alone in its row.
struct PathRow {
  QLabel* caption;
  QHBoxLayout* layout;
  QLineEdit* path;
  QPushButton* browse;
};
PathRow BoundPathRow(app::TextField& path, const QString& path_name, app::Button& browse,
                     const QString& caption, QWidget* parent, int browse_min_width = 0);

// SetPaneAction names |action| as the control the focus goes to when |pane| is shown, the one
// the pane is for. It is not made the pane's focus proxy: Tab would then jump from before the
// pane straight to it, over the controls in front of it.
void SetPaneAction(QWidget* pane, QWidget* action);
// PaneAction returns the control SetPaneAction named for |pane|, or null.
QWidget* PaneAction(const QWidget* pane);

}  // namespace orv::desktop

#endif  // ORV_DESKTOP_BOUND_WIDGETS_H
