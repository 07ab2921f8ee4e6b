// SPDX-License-Identifier: Apache-2.0
// The tool's one look for a link in a text field.
#ifndef ORV_APP_HYPERLINK_H
#define ORV_APP_HYPERLINK_H

#include <string>

#include "app/controls.h"

namespace orv::app {

// hyperlinkFromString returns |text| as a link to |address|: blue, single underline, Lucida
// Grande 14 points.
AttributedText hyperlinkFromString(const std::string& text, const std::string& address);

}  // namespace orv::app

#endif  // ORV_APP_HYPERLINK_H
