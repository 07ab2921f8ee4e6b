// SPDX-License-Identifier: Apache-2.0
// The help of orv-rasim as a whole; each command's own help is made by the parser.
#ifndef ORV_RASIM_USAGE_TEXT_H
#define ORV_RASIM_USAGE_TEXT_H

namespace orv::rasim {

// kUsage is the text of `orv-rasim --help`.
extern const char* const kUsage;

}  // namespace orv::rasim

#endif  // ORV_RASIM_USAGE_TEXT_H
