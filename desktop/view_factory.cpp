// SPDX-License-Identifier: Apache-2.0
#include "desktop/view_factory.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <utility>

#include "app/app_delegate.h"
#include "app/info_views.h"
#include "app/prompt_sheets.h"
#include "app/ver_detect.h"
#include "desktop/bindings.h"
#include "desktop/bound_widgets.h"
#include "desktop/web_views.h"

namespace orv::desktop {
namespace {

// A path field with its browse button on one row, the password field below, and under it the
// password's repetition when the sheet asks for one (a new password).
QWidget* PathAndPasswordSheet(app::TextField& path, app::TextField& password, app::Button& browse,
                              const QString& path_caption, const QString& path_name,
                              const QString& password_name, QWidget* parent,
                              app::TextField* repetition = nullptr) {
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

QWidget* AgreementView(app::AgreementViewController& agreement, ViewPlacement placement,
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
    BoundButtonRow(layout, agreement.dismissButton, QStringLiteral("dismissButton"), view);
  }
  return view;
}

// LinkLabel is the update view's link as a control of its own: Tab shows it with a focus frame,
// Return and Space open it (the desktop's browser, through the toolkit's call of xdg-open or the
// portal), and a screen reader finds a link it can press.
class LinkLabel final : public QLabel {
 public:
  LinkLabel(QUrl url, QWidget* parent) : QLabel(parent), url_(std::move(url)) {}
  void open() const { QDesktopServices::openUrl(url_); }
  const QUrl& url() const { return url_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      event->accept();
      if (!event->isAutoRepeat()) open();
      return;
    }
    QLabel::keyPressEvent(event);
  }
  void paintEvent(QPaintEvent* event) override {
    QLabel::paintEvent(event);
    if (!hasFocus()) return;
    QStylePainter painter(this);
    QStyleOptionFocusRect frame;
    frame.initFrom(this);
    frame.rect = contentsRect();
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, frame);
  }

 private:
  QUrl url_;
};

// AccessibleLink presents a LinkLabel as a link named by its text, pressed by its one action.
class AccessibleLink final : public QAccessibleWidget {
 public:
  explicit AccessibleLink(LinkLabel* link) : QAccessibleWidget(link, QAccessible::Link) {}
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name) return link()->url().toString();
    return QAccessibleWidget::text(kind);
  }
  QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
  void doAction(const QString& name) override {
    if (name == pressAction()) {
      link()->open();
    } else if (name == setFocusAction()) {
      link()->setFocus(Qt::OtherFocusReason);
    }
  }

 private:
  LinkLabel* link() const { return static_cast<LinkLabel*>(widget()); }
};

QAccessibleInterface* LinkAccessible(const QString&, QObject* object) {
  if (auto* link = dynamic_cast<LinkLabel*>(object)) return new AccessibleLink(link);
  return nullptr;
}

QWidget* UpdateView(app::VerDetect& update, QWidget* parent) {
  auto* view = new QWidget(parent);
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* caption = new QLabel(view);
  caption->setObjectName(QStringLiteral("caption"));
  caption->setWordWrap(true);
  BindLabel(caption, update.caption);
  // Installed once for the process, before the first link can be asked for its interface.
  static const bool accessible_installed = (QAccessible::installFactory(&LinkAccessible), true);
  (void)accessible_installed;
  auto* link = new LinkLabel(QUrl(ToQString(update.urldetect.attributedText().link)), view);
  link->setObjectName(QStringLiteral("urldetect"));
  BindLabel(link, update.urldetect);
  // The label itself takes the focus and the keys; the mouse still clicks the link in its text.
  // (The flags set the focus policy, so it comes after them.)
  link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  link->setFocusPolicy(Qt::StrongFocus);
  layout->addWidget(caption);
  layout->addWidget(link);
  return view;
}

QWidget* FaqView(app::FAQViewController& faq, WebViews& web_views, QWidget* parent) {
  auto* view = new QWidget(parent);
  auto* layout = new QVBoxLayout(view);
  layout->addWidget(web_views.make(faq.webview, QStringLiteral("webview"), view), 1);
  BoundButtonRow(layout, faq.closeButton, QStringLiteral("closeButton"), view);
  view->resize(900, 640);
  return view;
}

QWidget* AnnounceView(app::AnnounceViewController& announce, WebViews& web_views, QWidget* parent) {
  return web_views.make(announce.webview, QStringLiteral("webview"), parent);
}

}  // namespace

QWidget* ViewFactory::build(app::ViewController& controller, ViewPlacement placement,
                            QWidget* parent) const {
  const auto found = builders_.find(controller.identifier());
  if (found == builders_.end()) return nullptr;
  return found->second(controller, placement, parent);
}

void RegisterShellViews(ViewFactory& factory, WebViews& web_views) {
  factory.add<app::AgreementViewController>(
      [](app::AgreementViewController& agreement, ViewPlacement placement, QWidget* parent) {
        return AgreementView(agreement, placement, parent);
      });
  factory.add<app::AssignPFXInfoViewController>(
      [](app::AssignPFXInfoViewController& sheet, ViewPlacement, QWidget* parent) {
        return PathAndPasswordSheet(sheet.filepath, sheet.filepass, sheet.browseButton,
                                    QCoreApplication::translate("Prompts", "存放路徑："),
                                    QStringLiteral("filepath"), QStringLiteral("filepass"), parent,
                                    &sheet.confirmPass);
      });
  factory.add<app::CheckCertBoxViewController>(
      [](app::CheckCertBoxViewController& sheet, ViewPlacement, QWidget* parent) {
        return PathAndPasswordSheet(
            sheet.checkcert_box_path, sheet.checkcert_box_pass, sheet.browseButton,
            QCoreApplication::translate("Prompts", "憑證檔案："),
            QStringLiteral("checkcert_box_path"), QStringLiteral("checkcert_box_pass"), parent);
      });
  factory.add<app::VerDetect>([](app::VerDetect& update, ViewPlacement, QWidget* parent) {
    return UpdateView(update, parent);
  });
  factory.add<app::FAQViewController>(
      [&web_views](app::FAQViewController& faq, ViewPlacement, QWidget* parent) {
        return FaqView(faq, web_views, parent);
      });
  factory.add<app::AnnounceViewController>(
      [&web_views](app::AnnounceViewController& announce, ViewPlacement, QWidget* parent) {
        return AnnounceView(announce, web_views, parent);
      });
}

}  // namespace orv::desktop
