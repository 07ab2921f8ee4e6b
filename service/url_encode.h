// SPDX-License-Identifier: Apache-2.0
// Percent-encoding of one form value.
#ifndef ORV_SERVICE_URL_ENCODE_H
#define ORV_SERVICE_URL_ENCODE_H

#include <string>
#include <string_view>

namespace orv::service {

// urlEncode returns the UTF-8 bytes of |value| with every byte written as "%XX" (upper-case
// hexadecimal), except ASCII letters, digits and "-", "_", ".", "~", which stay as they are. The
// result can stand as one value in a form body whatever |value| holds ("&", "=", "+", "%", ...).
std::string urlEncode(std::string_view value);

}  // namespace orv::service

#endif  // ORV_SERVICE_URL_ENCODE_H
