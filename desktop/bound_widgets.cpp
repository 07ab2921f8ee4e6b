// SPDX-License-Identifier: Apache-2.0
#include "desktop/bound_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVariant>

#include "desktop/bindings.h"

namespace orv::desktop {

QLineEdit* BoundLineEdit(app::TextField& field, const QString& object_name, QWidget* parent,
                         int min_width) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(object_name);
  edit->setMinimumWidth(min_width);
  BindLineEdit(edit, field);
  return edit;
}

QPushButton* BoundButton(app::Button& button, const QString& object_name, QWidget* parent,
                         int min_width) {
  auto* widget = new QPushButton(parent);
  widget->setObjectName(object_name);
  widget->setAutoDefault(false);
  if (min_width > 0) widget->setMinimumWidth(min_width);
  BindButton(widget, button);
  return widget;
}

QPushButton* BoundButtonRow(QBoxLayout* column, app::Button& button, const QString& object_name,
                            QWidget* parent, int min_width, QWidget* lead) {
  auto* row = new QHBoxLayout;
  if (lead != nullptr) {
    row->addWidget(lead, 1);
  } else {
    row->addStretch(1);
  }
  QPushButton* widget = BoundButton(button, object_name, parent, min_width);
  row->addWidget(widget);
  column->addLayout(row);
  return widget;
}

PathRow BoundPathRow(app::TextField& path, const QString& path_name, app::Button& browse,
                     const QString& caption, QWidget* parent, int browse_min_width) {
  PathRow row{new QLabel(caption, parent), new QHBoxLayout, BoundLineEdit(path, path_name, parent),
              BoundButton(browse, QStringLiteral("browseButton"), parent, browse_min_width)};
  row.caption->setBuddy(row.path);
  row.layout->addWidget(row.path, 1);
  row.layout->addWidget(row.browse);
  QWidget::setTabOrder(row.path, row.browse);
  return row;
}

namespace {
constexpr char kPaneAction[] = "orvPaneAction";
}  // namespace

void SetPaneAction(QWidget* pane, QWidget* action) {
  pane->setProperty(kPaneAction, QVariant::fromValue(action));
}

QWidget* PaneAction(const QWidget* pane) { return pane->property(kPaneAction).value<QWidget*>(); }

}  // namespace orv::desktop
