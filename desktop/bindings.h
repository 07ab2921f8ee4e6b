// SPDX-License-Identifier: Apache-2.0
// Binds Qt widgets to the control models of app/controls.h: a widget takes the model's state once,
// follows its change listeners, and hands every user input back to the model. The widgets keep
// no state of their own, so what the user sees is always what the controllers decided.
//
// A model may outlive its widgets (a prompt sheet's controller outlives the message box that
// showed it), so every listener holds its widget through a QPointer and does nothing once the
// widget is gone.
#ifndef ORV_DESKTOP_BINDINGS_H
#define ORV_DESKTOP_BINDINGS_H

#include <QString>
#include <string>

#include "app/controls.h"
#include "desktop/core/qt_strings.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QTableView;
class QTextBrowser;
class QWidget;

namespace orv::desktop {

class WebPolicy;

// BindControl makes |widget| follow the enabled and hidden states of |control|.
void BindControl(QWidget* widget, app::Control& control);

// BindLineEdit binds a line edit to |field|: its text both ways, the mask, and Return.
void BindLineEdit(QLineEdit* edit, app::TextField& field);

// BindButton binds a push button to |button|: its title, and a click presses the model.
void BindButton(QAbstractButton* widget, app::Button& button);

// BindLabel shows |label|'s text, plain or as a link with its colour, underline and font.
void BindLabel(QLabel* widget, app::Label& label);

// BindTextBrowser shows |label|'s plain text in a scrollable, read-only text area (long texts
// such as the agreement).
void BindTextBrowser(QTextBrowser* widget, app::Label& label);

// BindTable shows |table| in |view| through a read-only item model that asks the data source
// anew after every reload; the user's row selection goes back to the model.
void BindTable(QTableView* view, app::TableView& table);

// LinkHtml renders attributed text as rich text for a QLabel.
QString LinkHtml(const app::AttributedText& text);

}  // namespace orv::desktop

#endif  // ORV_DESKTOP_BINDINGS_H
