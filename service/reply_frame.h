// SPDX-License-Identifier: Apache-2.0
// The RA reply frame: UTF-8 text, LF between records, TAB between fields, field 0 the result
// code. Readers take fields by position; the helpers here never read out of bounds.
#ifndef ORV_SERVICE_REPLY_FRAME_H
#define ORV_SERVICE_REPLY_FRAME_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/transport.h"

namespace orv::service {

using Fields = std::vector<std::string>;

// The result code 0 means success; every other value is the service's error code.
inline constexpr long kServiceSuccess = 0;

// ReplyText returns the reply bytes as text, or std::nullopt when no bytes arrived or they are not
// valid UTF-8 (such a reply is read like a missing one). An empty body is an empty text.
std::optional<std::string> ReplyText(const HttpReply& reply);

// IsValidUtf8 tells whether |bytes| is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// SplitAt splits |text| at every |separator|. Consecutive separators give empty fields and a
// separator at the end gives an empty last field; an empty text is one empty field.
Fields SplitAt(std::string_view text, char separator);

// ReadAsOneRecord splits the whole text at every TAB without splitting at LF first, so an LF
// stays inside the field it ends. A reply without text has no fields.
Fields ReadAsOneRecord(const std::optional<std::string>& text);

// ReadByLines splits the text at every LF and each line at every TAB; line 0 is the header. A
// reply without text has no lines.
std::vector<Fields> ReadByLines(const std::optional<std::string>& text);

// FieldInteger reads the integer value of a field: leading blanks (space, TAB) are skipped, then
// an optional sign and the decimal digits up to the first other character are taken. A field
// that does not begin with a number reads as 0; a value beyond the range of long is clamped.
long FieldInteger(std::string_view field);

// FieldAt returns field |index| of |fields|, or nullptr when there are not that many.
const std::string* FieldAt(const Fields& fields, std::size_t index);

}  // namespace orv::service

#endif  // ORV_SERVICE_REPLY_FRAME_H
