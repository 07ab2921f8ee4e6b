// SPDX-License-Identifier: Apache-2.0
// Case mapping of ASCII letters only, whatever the locale: accounts (national identity numbers)
// and address schemes are ASCII, and a byte of a UTF-8 character must never change.
#ifndef ORV_APP_ASCII_CASE_H
#define ORV_APP_ASCII_CASE_H

#include <string>

namespace orv::app {

// AsciiUpperCase returns |text| with "a" to "z" turned into "A" to "Z"; every other byte stays.
std::string AsciiUpperCase(std::string text);
// AsciiLowerCase returns |text| with "A" to "Z" turned into "a" to "z"; every other byte stays.
std::string AsciiLowerCase(std::string text);

}  // namespace orv::app

#endif  // ORV_APP_ASCII_CASE_H
