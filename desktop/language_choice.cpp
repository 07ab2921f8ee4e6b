// SPDX-License-Identifier: Apache-2.0
#include "desktop/language_choice.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <utility>

#include "desktop/core/interface_language.h"

namespace orv::desktop {
namespace {

struct Offered {
  InterfaceLanguage language;
  QString name;
  QString from_next_start;  // said in the language itself: the window cannot speak it yet
};

std::vector<Offered> OfferedLanguages() {
  // The saved choice outweighs the system's language (LANG) at every later start: say so.
  return {{InterfaceLanguage::kTraditionalChinese, InOwnLanguage("繁體中文"),
           InOwnLanguage("下次啟動本工具時，介面將改為繁體中文，之後每次啟動皆使用繁體中文，"
                         "不再依系統的語言設定。")},
          {InterfaceLanguage::kEnglish, QStringLiteral("English"),
           QStringLiteral("The tool will be in English from its next start on, whatever the "
                          "system's language setting.")}};
}

}  // namespace

QWidget* MakeLanguageChoice(QWidget* parent, std::function<void(const QString&)> tell) {
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("languageChoiceBox"));
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(16, 0, 16, 0);
  layout->setSpacing(4);
  auto* caption = new QLabel(QCoreApplication::translate("MainWindow", "介面語言"), box);
  auto* chooser = new QComboBox(box);
  chooser->setObjectName(QStringLiteral("languageChoice"));
  caption->setBuddy(chooser);
  chooser->setAccessibleName(caption->text());
  const QString kept = QCoreApplication::translate(
      "MainWindow", "所選的語言會記住，之後每次啟動都使用此語言，不依系統的語言設定。");
  chooser->setToolTip(kept);
  chooser->setAccessibleDescription(kept);
  const std::vector<Offered> offered = OfferedLanguages();
  for (const Offered& language : offered) chooser->addItem(language.name);
  for (std::size_t i = 0; i < offered.size(); ++i) {
    if (offered[i].language == CurrentLanguage()) chooser->setCurrentIndex(static_cast<int>(i));
  }
  // Activated: only the customer's own choices, not the setting of the start value above.
  QObject::connect(chooser, &QComboBox::activated, box,
                   [offered, tell = std::move(tell)](int index) {
                     if (index < 0 || static_cast<std::size_t>(index) >= offered.size()) return;
                     const Offered& chosen = offered[static_cast<std::size_t>(index)];
                     if (SaveLanguage(chosen.language)) {
                       tell(chosen.from_next_start);
                     } else {
                       tell(QCoreApplication::translate(
                           "MainWindow", "無法記下所選的介面語言，下次啟動時仍使用目前的語言。"));
                     }
                   });
  layout->addWidget(caption);
  layout->addWidget(chooser);
  return box;
}

}  // namespace orv::desktop
