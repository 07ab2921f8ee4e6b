// SPDX-License-Identifier: Apache-2.0
#include "app/hyperlink.h"

namespace orv::app {

// Sets every member of AttributedText, so no attribute is left to the toolkit's default; neither
// argument is checked.
AttributedText hyperlinkFromString(const std::string& text, const std::string& address) {
  AttributedText link;
  link.text = text;
  link.link = address;
  link.colour = "blue";
  link.underline = true;
  link.font_family = "Lucida Grande";
  link.font_size = 14;
  return link;
}

}  // namespace orv::app
