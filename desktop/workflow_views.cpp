// SPDX-License-Identifier: Apache-2.0
#include "desktop/workflow_views.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QFormLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <string>
#include <utility>

#include "desktop/bindings.h"
#include "desktop/bound_widgets.h"
#include "workflows/cert_fix_view.h"
#include "workflows/cert_upload_view.h"
#include "workflows/change_password_view.h"
#include "workflows/check_cert_view.h"
#include "workflows/query_apply_view.h"

namespace orv::desktop {
namespace {

// The panes' own action buttons keep one width, so their captions line up.
constexpr int kActionButtonWidth = 120;

QLabel* Heading(const QString& text, QWidget* parent) {
  auto* heading = new QLabel(text, parent);
  QFont font = heading->font();
  font.setPointSizeF(font.pointSizeF() * 1.25);
  font.setBold(true);
  heading->setFont(font);
  return heading;
}

// PaneLayout gives a function pane its column: margins, spacing and |title| on top.
QVBoxLayout* PaneLayout(const QString& title, QWidget* pane) {
  auto* layout = new QVBoxLayout(pane);
  layout->setContentsMargins(24, 20, 24, 20);
  layout->setSpacing(10);
  layout->addWidget(Heading(title, pane));
  return layout;
}

// Room between a label and its value, beyond the style's own cell margins.
constexpr int kLabelPadding = 16;

// LabelColumnDelegate widens the label column by kLabelPadding, so the longest label does not
// run into its value.
class LabelColumnDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return QStyledItemDelegate::sizeHint(option, index) + QSize(kLabelPadding, 0);
  }
};

// A key/value table: as tall as its rows when it has few, scrolling when it has many.
QTableView* KeyValueTable(app::TableView& table, const QString& object_name, QWidget* parent,
                          bool fit_rows) {
  auto* view = new QTableView(parent);
  view->setObjectName(object_name);
  view->setAlternatingRowColors(true);
  view->setShowGrid(false);
  view->setWordWrap(false);
  view->setFocusPolicy(Qt::StrongFocus);
  view->setItemDelegateForColumn(0, new LabelColumnDelegate(view));
  BindTable(view, table);
  if (fit_rows) {
    const int height = view->verticalHeader()->defaultSectionSize() * table.numberOfRows() +
                       2 * view->frameWidth();
    view->setFixedHeight(height);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }
  return view;
}

// DroppedPfx is the first local PFX file among what is dragged, or an empty text.
QString DroppedPfx(const QMimeData* data) {
  if (data == nullptr) return {};
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile() &&
        url.toLocalFile().endsWith(QStringLiteral(".pfx"), Qt::CaseInsensitive)) {
      return url.toLocalFile();
    }
  }
  return {};
}

// PfxDropTarget lets |pane| take a PFX file dragged from the file manager and hands its path to
// |take|; anything else is refused as it is dragged over.
class PfxDropTarget final : public QObject {
 public:
  PfxDropTarget(QWidget* pane, std::function<void(const std::string&)> take)
      : QObject(pane), take_(std::move(take)) {
    pane->setAcceptDrops(true);
    pane->installEventFilter(this);
    // A field would take the file's address as text: the file goes to the pane.
    for (QWidget* child : pane->findChildren<QWidget*>()) {
      if (child->acceptDrops()) child->installEventFilter(this);
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (DroppedPfx(drag->mimeData()).isEmpty()) {
        // A field keeps its own drop of text, but not a file's address.
        if (drag->mimeData() == nullptr || !drag->mimeData()->hasUrls()) return false;
        drag->ignore();
        return true;
      }
      if (static_cast<QWidget*>(watched)->isEnabled()) {
        drag->acceptProposedAction();
      } else {
        drag->ignore();
      }
      return true;
    }
    if (event->type() == QEvent::Drop) {
      auto* drop = static_cast<QDropEvent*>(event);
      const QString path = DroppedPfx(drop->mimeData());
      if (path.isEmpty()) return false;
      drop->acceptProposedAction();
      // After the drop has ended: what the pane does next may open a modal box.
      QMetaObject::invokeMethod(
          this, [this, path = ToStdString(path)] { take_(path); }, Qt::QueuedConnection);
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void(const std::string&)> take_;
};

QWidget* StatusPane(workflows::QueryApplyViewController& view, QWidget* parent) {
  auto* pane = new QWidget(parent);
  QVBoxLayout* layout =
      PaneLayout(QCoreApplication::translate("mainController", "憑證查詢／申請／更新"), pane);
  QTableView* main_table =
      KeyValueTable(view.nstableview, QStringLiteral("nstableview"), pane, /*fit_rows=*/true);
  layout->addWidget(main_table);

  QPushButton* apply = BoundButtonRow(layout, view.applybutton, QStringLiteral("applybutton"), pane,
                                      kActionButtonWidth);

  auto* caption = new QLabel(pane);
  caption->setObjectName(QStringLiteral("mobilelable"));
  BindLabel(caption, view.mobilelable);
  QFont bold = caption->font();
  bold.setBold(true);
  caption->setFont(bold);
  layout->addSpacing(8);
  layout->addWidget(caption);
  QTableView* mobile_table = KeyValueTable(
      view.mobile_nstableview, QStringLiteral("mobile_nstableview"), pane, /*fit_rows=*/false);
  layout->addWidget(mobile_table, 1);

  QWidget::setTabOrder(main_table, apply);
  QWidget::setTabOrder(apply, mobile_table);
  SetPaneAction(pane, apply);
  return pane;
}

QWidget* RepairPane(workflows::CertFixViewController& view, QWidget* parent) {
  auto* pane = new QWidget(parent);
  QVBoxLayout* layout = PaneLayout(QCoreApplication::translate("mainController", "憑證補發"), pane);
  layout->addWidget(
      KeyValueTable(view.nstableview, QStringLiteral("nstableview"), pane, /*fit_rows=*/true));

  auto* caption = new QLabel(pane);
  caption->setObjectName(QStringLiteral("buttonLabel"));
  caption->setWordWrap(true);
  BindLabel(caption, view.buttonLabel);
  QPushButton* repair =
      BoundButtonRow(layout, view.downloadButton, QStringLiteral("downloadButton"), pane,
                     kActionButtonWidth, caption);
  layout->addStretch(1);
  SetPaneAction(pane, repair);
  return pane;
}

// ResultFocus gives the focus to the check's table once a check has filled it, so a screen reader
// reads the table's name and its first row: the result is heard. Only while the window is active:
// the check's box has gone by then, and the window's own restoring of the focus is over.
class ResultFocus final : public QObject {
 public:
  ResultFocus(QTableView* table, workflows::CheckCertViewController& view)
      : QObject(table), table_(table) {
    table->window()->installEventFilter(this);
    view.onChecked([guard = QPointer<ResultFocus>(this)] {
      if (guard) guard->focusSoon();
    });
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // The window manager activates the window once the box has gone, if it was not yet.
    if (event->type() == QEvent::WindowActivate && pending_) focusSoon();
    return false;
  }

 private:
  void focusSoon() {
    pending_ = true;
    QTimer::singleShot(0, this, [this] { focusNow(); });
  }
  void focusNow() {
    if (!pending_ || !table_->isActiveWindow()) return;
    pending_ = false;
    if (!table_->isVisible()) return;
    table_->setFocus(Qt::OtherFocusReason);
    // Made current anew while the table has the focus: that is the cell a screen reader reads.
    table_->selectionModel()->clearCurrentIndex();
    table_->selectRow(0);
  }

  QTableView* table_;
  bool pending_ = false;
};

QWidget* CheckPane(workflows::CheckCertViewController& view, QWidget* parent) {
  auto* pane = new QWidget(parent);
  QVBoxLayout* layout = PaneLayout(QCoreApplication::translate("mainController", "憑證檢查"), pane);
  QTableView* table =
      KeyValueTable(view.nstableview2, QStringLiteral("nstableview2"), pane, /*fit_rows=*/true);
  layout->addWidget(table);
  layout->addStretch(1);
  new ResultFocus(table, view);
  new PfxDropTarget(pane, [&view](const std::string& path) { view.checkDroppedFile(path); });
  return pane;
}

QWidget* ChangePasswordPane(workflows::ChangePassWord& view, QWidget* parent) {
  auto* pane = new QWidget(parent);
  QVBoxLayout* layout =
      PaneLayout(QCoreApplication::translate("mainController", "變更憑證密碼"), pane);

  auto* form = new QFormLayout;
  form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
  const PathRow path_row =
      BoundPathRow(view.pfx_path, QStringLiteral("pfx_path"), view.browseButton,
                   QCoreApplication::translate("Prompts", "憑證檔案："), pane, kActionButtonWidth);
  form->addRow(path_row.caption, path_row.layout);
  QLineEdit* old_pass = BoundLineEdit(view.oldPass, QStringLiteral("oldPass"), pane);
  QLineEdit* new_pass = BoundLineEdit(view.newPass, QStringLiteral("newPass"), pane);
  QLineEdit* confirm = BoundLineEdit(view.confirmPass, QStringLiteral("confirmPass"), pane);
  form->addRow(QCoreApplication::translate("ChangePasswordView", "目前密碼："), old_pass);
  form->addRow(QCoreApplication::translate("ChangePasswordView", "新密碼："), new_pass);
  form->addRow(QCoreApplication::translate("ChangePasswordView", "確認新密碼："), confirm);
  layout->addLayout(form);

  QPushButton* yes =
      BoundButtonRow(layout, view.yesButton, QStringLiteral("yesButton"), pane, kActionButtonWidth);
  layout->addStretch(1);

  QWidget::setTabOrder(path_row.browse, old_pass);
  QWidget::setTabOrder(old_pass, new_pass);
  QWidget::setTabOrder(new_pass, confirm);
  QWidget::setTabOrder(confirm, yes);
  SetPaneAction(pane, path_row.path);
  return pane;
}

QWidget* UploadPane(workflows::CertUploadViewController& view, QWidget* parent) {
  auto* pane = new QWidget(parent);
  QVBoxLayout* layout =
      PaneLayout(QCoreApplication::translate("mainController", "行動憑證上傳"), pane);
  auto* hint =
      new QLabel(QCoreApplication::translate(
                     "CertUploadView",
                     "輸入憑證密碼後，選擇您的憑證檔（.pfx），本工具會以憑證私鑰簽章後上傳，"
                     "供行動下單 App 使用。"),
                 pane);
  hint->setWordWrap(true);
  layout->addWidget(hint);
  auto* form = new QFormLayout;
  QLineEdit* password = BoundLineEdit(view.PFXpw, QStringLiteral("PFXpw"), pane);
  form->addRow(QCoreApplication::translate("Prompts", "憑證密碼："), password);
  layout->addLayout(form);
  QPushButton* upload = BoundButtonRow(layout, view.uploadButton, QStringLiteral("uploadButton"),
                                       pane, kActionButtonWidth);
  layout->addStretch(1);
  QWidget::setTabOrder(password, upload);
  SetPaneAction(pane, password);
  new PfxDropTarget(pane, [&view](const std::string& path) { view.uploadDroppedFile(path); });
  return pane;
}

}  // namespace

void RegisterWorkflowViews(ViewFactory& factory) {
  using namespace workflows;
  factory.add<QueryApplyViewController>([](QueryApplyViewController& status, ViewPlacement,
                                           QWidget* parent) { return StatusPane(status, parent); });
  factory.add<CheckCertViewController>([](CheckCertViewController& check, ViewPlacement,
                                          QWidget* parent) { return CheckPane(check, parent); });
  factory.add<ChangePassWord>([](ChangePassWord& change, ViewPlacement, QWidget* parent) {
    return ChangePasswordPane(change, parent);
  });
  factory.add<CertUploadViewController>([](CertUploadViewController& upload, ViewPlacement,
                                           QWidget* parent) { return UploadPane(upload, parent); });
  factory.add<CertFixViewController>([](CertFixViewController& repair, ViewPlacement,
                                        QWidget* parent) { return RepairPane(repair, parent); });
}

}  // namespace orv::desktop
