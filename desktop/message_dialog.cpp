// SPDX-License-Identifier: Apache-2.0
#include "desktop/message_dialog.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "app/translation.h"
#include "desktop/bindings.h"

namespace orv::desktop {
namespace {

constexpr int kWidestMessage = 560;

bool IsIndex(int index, int count) { return index >= 0 && index < count; }

// AccessibleMessageBox presents a message box to assistive technology as an alert named by its
// message, as the toolkit's own message boxes are, so a screen reader reads it out when it shows.
class AccessibleMessageBox final : public QAccessibleWidget {
 public:
  explicit AccessibleMessageBox(QWidget* box) : QAccessibleWidget(box, QAccessible::AlertMessage) {}

  QString text(QAccessible::Text kind) const override {
    if (kind != QAccessible::Name) return QAccessibleWidget::text(kind);
    const auto* message = widget()->findChild<QLabel*>(QStringLiteral("messageText"));
    return message != nullptr ? message->text() : QAccessibleWidget::text(kind);
  }
};

QAccessibleInterface* MessageBoxAccessible(const QString& class_name, QObject* object) {
  if (class_name == QLatin1String(MessageDialog::staticMetaObject.className()) &&
      object != nullptr && object->isWidgetType()) {
    return new AccessibleMessageBox(static_cast<QWidget*>(object));
  }
  return nullptr;
}

// MessageWidth is the width the message text gets: its longest line when that fits |widest|,
// otherwise the width that splits that line into equally long lines, so a wrapped message does
// not end in a lone character or word.
int MessageWidth(const QFontMetrics& metrics, const QString& text, int widest) {
  int longest = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    longest = std::max(longest, metrics.horizontalAdvance(line));
  }
  const int slack = metrics.averageCharWidth();  // rounding must not push a character over
  const int lines = (longest + widest - 1) / widest;
  if (lines <= 1) return longest + slack;
  return (longest + lines - 1) / lines + 2 * slack;
}

// ShownText is |message| as the label shows it: control characters other than line breaks and
// tabs, which some messages carry for whoever reads them byte for byte, would be drawn as empty
// boxes.
QString ShownText(const std::string& message) {
  QString text = ToQString(message);
  text.removeIf([](QChar c) {
    return c.category() == QChar::Other_Control && c != QLatin1Char('\n') && c != QLatin1Char('\t');
  });
  return text;
}

}  // namespace

MessageDialog::MessageDialog(const app::MessageBox& box, QWidget* accessory, const QString& title,
                             QWidget* parent)
    : QDialog(parent),
      escape_button_(box.escape_button),
      return_button_(box.return_button),
      button_count_(0) {
  // Installed once for the process, before the first box can be asked for its interface.
  static const bool accessible_installed =
      (QAccessible::installFactory(&MessageBoxAccessible), true);
  (void)accessible_installed;
  setObjectName(QStringLiteral("messageBox"));
  setWindowTitle(title);
  setModal(true);
  std::vector<std::string> titles = box.buttons;
  if (titles.empty()) titles.push_back(app::Translate("Buttons", "確定"));
  button_count_ = static_cast<int>(titles.size());
  if (!IsIndex(escape_button_, button_count_)) escape_button_ = -1;
  if (!IsIndex(return_button_, button_count_)) return_button_ = -1;
  // A box with one button has one answer, which closing it can only mean.
  if (button_count_ == 1) escape_button_ = 0;
  if (escape_button_ < 0) {
    // Nothing answers a close request, so offer none.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  }

  auto* outer = new QVBoxLayout(this);
  outer->setSizeConstraint(QLayout::SetMinimumSize);
  auto* top = new QHBoxLayout;
  top->setSpacing(16);
  auto* icon = new QLabel(this);
  const QStyle::StandardPixmap pixmap = box.style == app::AlertStyle::kWarning
                                            ? QStyle::SP_MessageBoxWarning
                                            : QStyle::SP_MessageBoxInformation;
  const int icon_size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon->setPixmap(style()->standardIcon(pixmap, nullptr, this).pixmap(icon_size, icon_size));
  icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  top->addWidget(icon, 0, Qt::AlignTop);

  auto* column = new QVBoxLayout;
  auto* message = new QLabel(this);
  message->setObjectName(QStringLiteral("messageText"));
  message->setTextFormat(Qt::PlainText);
  message->setText(ShownText(box.message));
  message->setWordWrap(true);
  message->setMinimumWidth(
      std::max(320, MessageWidth(message->fontMetrics(), message->text(), kWidestMessage)));
  message->setTextInteractionFlags(Qt::TextSelectableByMouse);
  message->setVisible(!box.message.empty());
  column->addWidget(message);
  if (accessory != nullptr) {
    accessory->setParent(this);
    column->addWidget(accessory);
  }
  column->addStretch();
  top->addLayout(column, 1);
  outer->addLayout(top);

  auto* row = new QHBoxLayout;
  row->addStretch();
  QPushButton* focus = nullptr;
  for (int i = 0; i < button_count_; ++i) {
    auto* button = new QPushButton(ToQString(titles[static_cast<size_t>(i)]), this);
    button->setObjectName(QStringLiteral("button%1").arg(i));
    // Return is handled by the box itself (keyPressEvent).
    button->setAutoDefault(false);
    button->setDefault(i == return_button_);
    if (i == return_button_ || focus == nullptr) focus = button;
    connect(button, &QPushButton::clicked, this, [this, i] { done(app::kFirstButton + i); });
    row->addWidget(button);
  }
  outer->addLayout(row);

  if (accessory != nullptr && accessory->focusProxy() != nullptr) {
    accessory->focusProxy()->setFocus();
  } else if (focus != nullptr) {
    focus->setFocus();
  }
}

int MessageDialog::run() {
  const int answer = exec();
  if (answer >= app::kFirstButton && answer < app::kFirstButton + button_count_) return answer;
  // Only a quitting application ends the loop any other way.
  return app::kFirstButton + (escape_button_ >= 0 ? escape_button_ : 0);
}

void MessageDialog::reject() {
  if (escape_button_ >= 0) done(app::kFirstButton + escape_button_);
}

void MessageDialog::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    event->accept();
    // A focused button is pressed, as on any desktop (the embedded view's 瀏覽… too); from a
    // field, Return answers the bound button.
    auto* focused = qobject_cast<QAbstractButton*>(focusWidget());
    if (focused != nullptr && focused->isEnabled() && isAncestorOf(focused)) {
      focused->click();
    } else if (return_button_ >= 0) {
      done(app::kFirstButton + return_button_);
    }
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace orv::desktop
