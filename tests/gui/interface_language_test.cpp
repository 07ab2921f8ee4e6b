// SPDX-License-Identifier: Apache-2.0
// How the command line names the interface language, and what the controllers see of it: the
// option is read wherever it stands and taken out, so "test" stays the first argument.
#include "desktop/core/interface_language.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv::desktop {
namespace {

using Arguments = std::vector<std::string>;

TEST(LanguageOptionTest, ReadsAndRemovesTheOptionWhereverItStands) {
  const struct {
    Arguments given;
    bool named;
    std::optional<InterfaceLanguage> language;
    Arguments left;
  } cases[] = {
      {{"orv-certtool", "test"}, false, std::nullopt, {"orv-certtool", "test"}},
      {{"orv-certtool", "--lang", "en", "test"},
       true,
       InterfaceLanguage::kEnglish,
       {"orv-certtool", "test"}},
      {{"orv-certtool", "test", "--lang=zh_TW", "notrenew"},
       true,
       InterfaceLanguage::kTraditionalChinese,
       {"orv-certtool", "test", "notrenew"}},
      // The last one counts, as with most options.
      {{"orv-certtool", "--lang=en", "--lang", "zh_TW"},
       true,
       InterfaceLanguage::kTraditionalChinese,
       {"orv-certtool"}},
      {{"orv-certtool", "--lang", "fr"}, true, std::nullopt, {"orv-certtool"}},
      {{"orv-certtool", "--lang"}, true, std::nullopt, {"orv-certtool"}},
      // The program's own name is never an option.
      {{"--lang=en"}, false, std::nullopt, {"--lang=en"}},
  };
  for (const auto& c : cases) {
    const LanguageOption option = ReadLanguageOption(c.given);
    const std::string shown = testing::PrintToString(c.given);
    EXPECT_EQ(option.given, c.named) << shown;
    EXPECT_EQ(option.language, c.language) << shown;
    EXPECT_EQ(WithoutLanguageOption(c.given), c.left) << shown;
  }
}

}  // namespace
}  // namespace orv::desktop
