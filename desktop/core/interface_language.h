// SPDX-License-Identifier: Apache-2.0
// The interface language: Traditional Chinese, the tool's own, or English. The customer's choice
// (--lang, kept in the settings file) wins over the system locale; Traditional Chinese is the
// answer whenever nothing asks for English.
#ifndef ORV_DESKTOP_CORE_INTERFACE_LANGUAGE_H
#define ORV_DESKTOP_CORE_INTERFACE_LANGUAGE_H

#include <QLocale>
#include <QString>
#include <optional>
#include <string>
#include <vector>

class QCoreApplication;

namespace orv::desktop {

enum class InterfaceLanguage { kTraditionalChinese, kEnglish };

// The names --lang takes and the settings file keeps: "zh_TW" and "en".
std::string LanguageCode(InterfaceLanguage language);
std::optional<InterfaceLanguage> LanguageFromCode(const std::string& code);

// LanguageOption is what "--lang CODE" or "--lang=CODE" on the command line says.
struct LanguageOption {
  bool given = false;
  std::optional<InterfaceLanguage> language;  // nothing for a code the tool has no texts in
  std::string code;                           // as typed
};
LanguageOption ReadLanguageOption(const std::vector<std::string>& arguments);

// WithoutLanguageOption is |arguments| with the --lang option taken out, so "orv-certtool
// --lang en test" still starts in test mode.
std::vector<std::string> WithoutLanguageOption(std::vector<std::string> arguments);

// The settings file is $XDG_CONFIG_HOME/orv-certtool/orv-certtool.conf (QSettings' user scope).
std::optional<InterfaceLanguage> SavedLanguage();
// SaveLanguage keeps |language| for the next starts; false when the file could not be written.
bool SaveLanguage(InterfaceLanguage language);
// LanguageNotKeptMessage is the line "--lang" writes on standard error when SaveLanguage failed.
std::string LanguageNotKeptMessage();

// SystemLanguage reads the user's languages in order of preference (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG): the first that is Chinese or English decides; none of them, Chinese.
InterfaceLanguage SystemLanguage(const QLocale& system = QLocale::system());

// CurrentLanguage is the language UseInterfaceLanguage made the interface's, as the default
// locale carries it; Traditional Chinese before any choice.
InterfaceLanguage CurrentLanguage();

// ChosenLanguage is the command line's language, else the saved one, else the system's.
InterfaceLanguage ChosenLanguage(const LanguageOption& option);

// UseInterfaceLanguage makes |language| the language of every text: the default locale, the
// tool's and Qt's own translators in |application|, and the controllers' translation. Call it
// once the application exists and before any view or controller is made.
void UseInterfaceLanguage(QCoreApplication& application, InterfaceLanguage language);

}  // namespace orv::desktop

#endif  // ORV_DESKTOP_CORE_INTERFACE_LANGUAGE_H
