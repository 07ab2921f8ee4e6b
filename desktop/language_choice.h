// SPDX-License-Identifier: Apache-2.0
// The language chooser at the foot of the navigation: "繁體中文" or "English", each named in its
// own language so a customer finds theirs whatever the window speaks. A choice is kept in the
// settings file and takes effect at the next start, when every text is made again.
#ifndef ORV_DESKTOP_LANGUAGE_CHOICE_H
#define ORV_DESKTOP_LANGUAGE_CHOICE_H

#include <QString>
#include <functional>

class QWidget;

namespace orv::desktop {

// InOwnLanguage marks a text that is written in the language it names and is therefore never
// translated, such as a language's own name.
inline QString InOwnLanguage(const char* text) { return QString::fromUtf8(text); }

// MakeLanguageChoice makes the caption and chooser in a widget of |parent|. The chooser starts at
// the interface language (the default locale); choosing another keeps it and calls |tell| with a
// sentence, in the chosen language, that says it applies from the next start, or, when the
// settings file cannot be written, one in the present language that says so.
QWidget* MakeLanguageChoice(QWidget* parent, std::function<void(const QString&)> tell);

}  // namespace orv::desktop

#endif  // ORV_DESKTOP_LANGUAGE_CHOICE_H
