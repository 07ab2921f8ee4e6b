// SPDX-License-Identifier: Apache-2.0
// The interface's texts. Every text a customer reads is written in the code in Traditional
// Chinese, the tool's own language, and goes through Translate, which hands it to the
// translation the program installed at start (the Qt side's translators, filled from the
// Qt Linguist files in desktop/translations/). Without one, a text stays as written, so the
// controllers and their tests need no toolkit.
//
// lupdate collects the texts: the build runs it with Translate and TranslateCount as aliases of
// Qt's translate() and MarkText as an alias of QT_TRANSLATE_NOOP, so a text must be written as
// a string literal in one of those calls. Request bodies, file names and log lines never go through
// here.
#ifndef ORV_APP_TRANSLATION_H
#define ORV_APP_TRANSLATION_H

#include <initializer_list>
#include <string>
#include <string_view>

namespace orv::app {

// TextId names a text kept in a constant until it is shown: its context groups it in the
// translation file (one per controller or shared table), its source is the Chinese text.
struct TextId {
  const char* context;
  const char* source;
};

constexpr TextId MarkText(const char* context, const char* source) { return {context, source}; }

// A translation answers a text in the interface language, or the source itself when it has
// none. |count| is -1, or the number a text with "%n" counts, which chooses the plural form and
// takes the place of "%n". It must be safe to call from any thread: worker threads report their
// stages.
using Translation = std::string (*)(const char* context, const char* source, int count);

// SetTranslation installs the program's translation; nullptr goes back to the texts as written.
// It is the one process-wide setting of this layer, made once before any controller exists.
void SetTranslation(Translation translation);

std::string Translate(const char* context, const char* source);
inline std::string Translate(TextId text) { return Translate(text.context, text.source); }

// TranslateCount is Translate for a text that counts |count| things with "%n". Its arguments are
// those of Qt's translate() (|disambiguation| is nullptr here), so lupdate marks it as having
// plural forms.
std::string TranslateCount(const char* context, const char* source, const char* disambiguation,
                           int count);

// Fill puts |values| in place of %1, %2, ... in |pattern|, as Qt's QString::arg does, so a
// translation may move a value within its sentence.
std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> values);

}  // namespace orv::app

#endif  // ORV_APP_TRANSLATION_H
