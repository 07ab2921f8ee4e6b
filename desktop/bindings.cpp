// SPDX-License-Identifier: Apache-2.0
#include "desktop/bindings.h"

#include <QAbstractButton>
#include <QAbstractTableModel>
#include <QApplication>
#include <QCoreApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTableView>
#include <QTextBrowser>

namespace orv::desktop {
namespace {

// Runs |update| with the widget while it still exists.
template <typename W, typename F>
std::function<void()> WhileAlive(W* widget, F update) {
  return [guard = QPointer<W>(widget), update] {
    if (guard) update(guard.data());
  };
}

// TableModel adapts a TableView model to Qt's item views. It holds nothing but the model.
class TableModel final : public QAbstractTableModel {
 public:
  TableModel(app::TableView& table, QObject* parent) : QAbstractTableModel(parent), table_(table) {}

  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : table_.numberOfRows();
  }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(table_.columns().size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
    const auto& column = table_.columns().at(static_cast<size_t>(index.column()));
    return ToQString(table_.cellText(column.identifier, index.row()));
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= columnCount({})) {
      return {};
    }
    const std::string& title = table_.columns()[static_cast<size_t>(section)].title;
    if (!title.empty()) return ToQString(title);
    // An untitled table shows no header, but a screen reader still names each column: the
    // tables are labels beside their values.
    return section == 0 ? QCoreApplication::translate("TableView", "項目")
                        : QCoreApplication::translate("TableView", "內容");
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
  }
  void reload() {
    beginResetModel();
    endResetModel();
  }

 private:
  app::TableView& table_;
};

QString CssColour(const std::string& colour) {
  return colour.empty() ? QString() : QStringLiteral("color:%1;").arg(ToQString(colour));
}

}  // namespace

void BindControl(QWidget* widget, app::Control& control) {
  widget->setEnabled(control.enabled());
  // Only an explicit hide at first: showing is left to the parent.
  if (control.hidden()) widget->setVisible(false);
  control.onChange(WhileAlive(widget, [&control](QWidget* w) {
    w->setEnabled(control.enabled());
    if (w->isHidden() != control.hidden()) w->setHidden(control.hidden());
  }));
}

void BindLineEdit(QLineEdit* edit, app::TextField& field) {
  BindControl(edit, field);
  edit->setEchoMode(field.masked() ? QLineEdit::Password : QLineEdit::Normal);
  edit->setText(ToQString(field.text()));
  field.onChange(WhileAlive(edit, [&field](QLineEdit* e) {
    const QString text = ToQString(field.text());
    // Writing the same text back would move the cursor to the end while the user types.
    if (e->text() != text) e->setText(text);
  }));
  QObject::connect(edit, &QLineEdit::textChanged, edit,
                   [&field](const QString& text) { field.setText(ToStdString(text)); });
  QObject::connect(edit, &QLineEdit::returnPressed, edit, [&field] { field.pressReturn(); });
}

void BindButton(QAbstractButton* widget, app::Button& button) {
  BindControl(widget, button);
  widget->setText(ToQString(button.title()));
  button.onChange(
      WhileAlive(widget, [&button](QAbstractButton* w) { w->setText(ToQString(button.title())); }));
  QObject::connect(widget, &QAbstractButton::clicked, widget, [&button] { button.press(); });
}

QString LinkHtml(const app::AttributedText& text) {
  QString style = CssColour(text.colour);
  if (text.underline) style += QStringLiteral("text-decoration:underline;");
  if (!text.font_family.empty()) {
    // Where the named face is missing, the text stays in the tool's own face rather than in
    // whatever the font configuration substitutes.
    style += QStringLiteral("font-family:'%1','%2';")
                 .arg(ToQString(text.font_family).toHtmlEscaped(),
                      QApplication::font().family().toHtmlEscaped());
  }
  // Sizes are typographic points of 1/72 inch on a 72-per-inch screen, so one point is one
  // device-independent pixel; as Qt points (1/72 inch at the screen's own resolution) they
  // would come out a third larger than the text around them.
  if (text.font_size > 0) style += QStringLiteral("font-size:%1px;").arg(text.font_size);
  const QString body = ToQString(text.text).toHtmlEscaped();
  if (text.link.empty()) {
    return QStringLiteral("<span style=\"%1\">%2</span>").arg(style, body);
  }
  return QStringLiteral("<a href=\"%1\" style=\"%2\">%3</a>")
      .arg(ToQString(text.link).toHtmlEscaped(), style, body);
}

void BindLabel(QLabel* widget, app::Label& label) {
  BindControl(widget, label);
  auto apply = [&label](QLabel* w) {
    const app::AttributedText& text = label.attributedText();
    const bool plain = text.link.empty() && text.colour.empty() && !text.underline &&
                       text.font_family.empty() && text.font_size <= 0;
    w->setTextFormat(plain ? Qt::PlainText : Qt::RichText);
    w->setText(plain ? ToQString(text.text) : LinkHtml(text));
    w->setOpenExternalLinks(!text.link.empty());
    Qt::TextInteractionFlags flags = Qt::NoTextInteraction;
    if (label.selectable()) flags |= Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;
    if (!text.link.empty()) flags |= Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard;
    w->setTextInteractionFlags(flags);
  };
  apply(widget);
  label.onChange(WhileAlive(widget, apply));
}

void BindTextBrowser(QTextBrowser* widget, app::Label& label) {
  BindControl(widget, label);
  widget->setReadOnly(true);
  widget->setOpenLinks(false);
  auto apply = [&label](QTextBrowser* w) { w->setPlainText(ToQString(label.text())); };
  apply(widget);
  label.onChange(WhileAlive(widget, apply));
}

void BindTable(QTableView* view, app::TableView& table) {
  BindControl(view, table);
  auto* model = new TableModel(table, view);
  view->setModel(model);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab leaves the table for the next control, as in any form; the arrow keys move between rows.
  view->setTabKeyNavigation(false);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->verticalHeader()->setVisible(false);
  view->horizontalHeader()->setStretchLastSection(true);
  bool titled = false;
  for (const app::TableColumn& column : table.columns()) titled = titled || !column.title.empty();
  view->horizontalHeader()->setVisible(titled);

  auto show_selection = [&table](QTableView* v) {
    const int row = table.selectedRow();
    if (row < 0) {
      v->clearSelection();
    } else if (v->currentIndex().row() != row) {
      v->selectRow(row);
    }
  };
  table.onReload(WhileAlive(view, [model, show_selection](QTableView* v) {
    model->reload();
    v->resizeColumnToContents(0);
    show_selection(v);
  }));
  table.onChange(WhileAlive(view, show_selection));
  QObject::connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, view,
                   [&table](const QModelIndex& current) {
                     table.setSelectedRow(current.isValid() ? current.row() : -1);
                   });
  view->resizeColumnToContents(0);
}

}  // namespace orv::desktop
