#include "view_factory.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWidget>

#include "app/app_delegate.h"
#include "app/info_views.h"
#include "app/prompt_sheets.h"
#include "bindings.h"
#include "bound_widgets.h"
#include "web_views.h"

namespace orv::app::qt {
namespace {

// A path field with its browse button on one row, the password field below, and under it the
// password's repetition when the sheet asks for one (a new password).
QWidget* PathAndPasswordSheet(TextField& path, TextField& password, Button& browse,
                              const QString& path_caption, const QString& path_name,
                              const QString& password_name, QWidget* parent,
                              TextField* repetition = nullptr) {
  auto* sheet = new QWidget(parent);
  auto* form = new QFormLayout(sheet);
  form->setContentsMargins(0, 8, 0, 0);
  form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);

  const PathRow path_row = BoundPathRow(path, path_name, browse, path_caption, sheet);
  form->addRow(path_row.caption, path_row.layout);

  QLineEdit* password_edit = BoundLineEdit(password, password_name, sheet);
  form->addRow(QCoreApplication::translate("Prompts", "憑證密碼："), password_edit);
  QWidget::setTabOrder(path_row.browse, password_edit);
  if (repetition != nullptr) {
    QLineEdit* repeat_edit = BoundLineEdit(*repetition, QStringLiteral("confirmPass"), sheet);
    form->addRow(QCoreApplication::translate("Prompts", "確認憑證密碼："), repeat_edit);
    QWidget::setTabOrder(password_edit, repeat_edit);
  }

  sheet->setFocusProxy(path_row.path);
  return sheet;
}

QWidget* AgreementView(AgreementViewController& agreement, ViewPlacement placement,
                       QWidget* parent) {
  auto* view = new QWidget(parent);
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(0, 8, 0, 0);
  auto* text = new QTextBrowser(view);
  text->setObjectName(QStringLiteral("agreementText"));
  text->setMinimumSize(560, 340);
  BindTextBrowser(text, agreement.agreementText);
  layout->addWidget(text);
  if (placement == ViewPlacement::kWindow) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(BoundButton(agreement.dismissButton, QStringLiteral("dismissButton"), view));
    layout->addLayout(row);
  }
  return view;
}

QWidget* UpdateView(VerDetect& update, QWidget* parent) {
  auto* view = new QWidget(parent);
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* caption = new QLabel(view);
  caption->setObjectName(QStringLiteral("caption"));
  caption->setWordWrap(true);
  BindLabel(caption, update.caption);
  auto* link = new QLabel(view);
  link->setObjectName(QStringLiteral("urldetect"));
  BindLabel(link, update.urldetect);
  layout->addWidget(caption);
  layout->addWidget(link);
  return view;
}

QWidget* FaqView(FAQViewController& faq, WebViews& web_views, QWidget* parent) {
  auto* view = new QWidget(parent);
  auto* layout = new QVBoxLayout(view);
  layout->addWidget(web_views.make(faq.webview, QStringLiteral("webview"), view), 1);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(BoundButton(faq.closeButton, QStringLiteral("closeButton"), view));
  layout->addLayout(row);
  view->resize(900, 640);
  return view;
}

QWidget* AnnounceView(AnnounceViewController& announce, WebViews& web_views, QWidget* parent) {
  return web_views.make(announce.webview, QStringLiteral("webview"), parent);
}

}  // namespace

QWidget* ViewFactory::build(ViewController& controller, ViewPlacement placement,
                            QWidget* parent) const {
  const auto found = builders_.find(controller.identifier());
  if (found == builders_.end()) return nullptr;
  return found->second(controller, placement, parent);
}

void RegisterShellViews(ViewFactory& factory, WebViews& web_views) {
  factory.add<AgreementViewController>(
      [](AgreementViewController& agreement, ViewPlacement placement, QWidget* parent) {
        return AgreementView(agreement, placement, parent);
      });
  factory.add<AssignPFXInfoViewController>(
      [](AssignPFXInfoViewController& sheet, ViewPlacement, QWidget* parent) {
        return PathAndPasswordSheet(sheet.filepath, sheet.filepass, sheet.browseButton,
                                    QCoreApplication::translate("Prompts", "存放路徑："),
                                    QStringLiteral("filepath"), QStringLiteral("filepass"), parent,
                                    &sheet.confirmPass);
      });
  factory.add<CheckCertBoxViewController>(
      [](CheckCertBoxViewController& sheet, ViewPlacement, QWidget* parent) {
        return PathAndPasswordSheet(
            sheet.checkcert_box_path, sheet.checkcert_box_pass, sheet.browseButton,
            QCoreApplication::translate("Prompts", "憑證檔案："),
            QStringLiteral("checkcert_box_path"), QStringLiteral("checkcert_box_pass"), parent);
      });
  factory.add<VerDetect>(
      [](VerDetect& update, ViewPlacement, QWidget* parent) { return UpdateView(update, parent); });
  factory.add<FAQViewController>(
      [&web_views](FAQViewController& faq, ViewPlacement, QWidget* parent) {
        return FaqView(faq, web_views, parent);
      });
  factory.add<AnnounceViewController>(
      [&web_views](AnnounceViewController& announce, ViewPlacement, QWidget* parent) {
        return AnnounceView(announce, web_views, parent);
      });
}

}  // namespace orv::app::qt
