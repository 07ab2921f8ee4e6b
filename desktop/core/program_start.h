// SPDX-License-Identifier: Apache-2.0
// What both of the tool's programs, orv-certtool and the expiry check's, do as they start. Qt's
// core alone.
#ifndef ORV_DESKTOP_CORE_PROGRAM_START_H
#define ORV_DESKTOP_CORE_PROGRAM_START_H

#include <string>

namespace orv::desktop {

// IgnoreRelativeXdgPaths unsets each XDG base-folder variable that holds a relative path, which
// the XDG rules say to ignore, so that nothing in the process resolves it against the current
// folder. Call it first in main.
void IgnoreRelativeXdgPaths();

// UnknownLanguageMessage is what "--lang CODE" says for a language the tool has no texts in.
std::string UnknownLanguageMessage(const std::string& code);

}  // namespace orv::desktop

#endif  // ORV_DESKTOP_CORE_PROGRAM_START_H
