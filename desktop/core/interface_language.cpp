// SPDX-License-Identifier: Apache-2.0
#include "desktop/core/interface_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QSettings>
#include <QTranslator>

#include "app/translation.h"

namespace orv::desktop {
namespace {

// Chooses the interface language, remembers it and switches the application to it. A valid choice
// on the command line comes first, then the saved one, then the first supported language in the
// system's list, with Traditional Chinese as the last resort. Applying a language sets the default
// locale, which is also where the current language is read back from. The command line and the
// settings share the same codes and the same conversion.
constexpr char kOption[] = "--lang";
constexpr char kSettingsKey[] = "language";
// Where the build puts the compiled translation files among the program's Qt resources.
constexpr char kTranslationsResource[] = ":/i18n";

// Reading and saving both go through here, since the scope and the two names decide which file is
// used.
QSettings ToolSettings() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("orv-certtool"),
                   QStringLiteral("orv-certtool"));
}

// The controllers' texts go through the application's translators, as the widgets' do.
std::string TranslateWithQt(const char* context, const char* source, int count) {
  return QCoreApplication::translate(context, source, nullptr, count).toStdString();
}

void InstallTranslator(QCoreApplication& application, const QString& name, const QString& folder,
                       const QLocale& locale) {
  auto* translator = new QTranslator(&application);
  // Qt builds the file name from the name, "_" and the locale, and tries less specific forms too,
  // such as "orv-certtool_en_US" and then "orv-certtool_en".
  if (translator->load(locale, name, QStringLiteral("_"), folder)) {
    QCoreApplication::installTranslator(translator);
  } else {
    // Without a translation file the source texts simply stay in use.
    delete translator;
  }
}

}  // namespace

std::string LanguageCode(InterfaceLanguage language) {
  return language == InterfaceLanguage::kEnglish ? "en" : "zh_TW";
}

// The match is exact: "EN" or "en_US" gives nullopt.
std::optional<InterfaceLanguage> LanguageFromCode(const std::string& code) {
  if (code == "en") return InterfaceLanguage::kEnglish;
  if (code == "zh_TW") return InterfaceLanguage::kTraditionalChinese;
  return std::nullopt;
}

// The last option wins, even when its code is unknown: "--lang en --lang=fr" ends with given true,
// code "fr" and no language. The search starts at 1 to pass over the program path.
LanguageOption ReadLanguageOption(const std::vector<std::string>& arguments) {
  const std::string prefix = std::string(kOption) + "=";
  LanguageOption option;
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == kOption) {
      option = {.given = true,
                .language = std::nullopt,
                .code = i + 1 < arguments.size() ? arguments[i + 1] : ""};
    } else if (arguments[i].rfind(prefix, 0) == 0) {
      // The prefix "--lang=" has 7 characters, so substr(7) of "--lang=en" is "en".
      option = {
          .given = true, .language = std::nullopt, .code = arguments[i].substr(prefix.size())};
    } else {
      continue;
    }
    option.language = LanguageFromCode(option.code);
  }
  return option;
}

std::vector<std::string> WithoutLanguageOption(std::vector<std::string> arguments) {
  const std::string prefix = std::string(kOption) + "=";
  // No step forward after an erase, because the next argument has moved to index i.
  for (size_t i = 1; i < arguments.size();) {
    if (arguments[i] == kOption) {
      // The option goes together with its value. When it is the last word, as in "tool --lang",
      // min(3, 2) keeps the range within the vector.
      arguments.erase(arguments.begin() + static_cast<long>(i),
                      arguments.begin() + static_cast<long>(std::min(i + 2, arguments.size())));
    } else if (arguments[i].rfind(prefix, 0) == 0) {
      arguments.erase(arguments.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
  return arguments;
}

std::optional<InterfaceLanguage> SavedLanguage() {
  // A key that was never saved reads as an empty string, which is no known code and so gives
  // nullopt.
  return LanguageFromCode(ToolSettings().value(kSettingsKey).toString().toStdString());
}

bool SaveLanguage(InterfaceLanguage language) {
  QSettings settings = ToolSettings();
  settings.setValue(kSettingsKey, QString::fromStdString(LanguageCode(language)));
  // setValue may only cache the change; sync writes it now, so that status can report a failed
  // write.
  settings.sync();
  return settings.status() == QSettings::NoError;
}

std::string LanguageNotKeptMessage() {
  return QCoreApplication::translate(
             "InterfaceLanguage",
             "orv-certtool：無法記下所選的介面語言，下次啟動時不會沿用此選擇。\n")
      .toStdString();
}

InterfaceLanguage SystemLanguage(const QLocale& system) {
  // The list is in order of preference: "fr-FR", "en-US", "zh-TW" gives English, as French is
  // passed over.
  for (const QString& name : system.uiLanguages()) {
    const QLocale::Language language = QLocale(name).language();
    if (language == QLocale::Chinese) return InterfaceLanguage::kTraditionalChinese;
    if (language == QLocale::English) return InterfaceLanguage::kEnglish;
  }
  return InterfaceLanguage::kTraditionalChinese;
}

InterfaceLanguage CurrentLanguage() {
  return QLocale().language() == QLocale::English ? InterfaceLanguage::kEnglish
                                                  : InterfaceLanguage::kTraditionalChinese;
}

InterfaceLanguage ChosenLanguage(const LanguageOption& option) {
  // An option with an unknown code has no language and falls through to the saved choice.
  if (option.language) return *option.language;
  if (const std::optional<InterfaceLanguage> saved = SavedLanguage()) return *saved;
  return SystemLanguage();
}

void UseInterfaceLanguage(QCoreApplication& application, InterfaceLanguage language) {
  const QLocale locale =
      language == InterfaceLanguage::kEnglish
          ? QLocale(QLocale::English, QLocale::UnitedStates)
          : QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan);
  // CurrentLanguage depends on this default; until it is set, QLocale() follows the system.
  QLocale::setDefault(locale);
  // The tool's texts are written in Chinese and Qt's own (file chooser, buttons) in English, so
  // each language needs the other's translation only.
  if (language == InterfaceLanguage::kEnglish) {
    InstallTranslator(application, QStringLiteral("orv-certtool"),
                      QString::fromLatin1(kTranslationsResource), locale);
  } else {
    InstallTranslator(application, QStringLiteral("qtbase"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath), locale);
  }
  // Needed for Chinese as well: with no translator for the tool's texts, the lookup returns the
  // Chinese source.
  app::SetTranslation(&TranslateWithQt);
}

}  // namespace orv::desktop
