// SPDX-License-Identifier: Apache-2.0
// The password sources of orv-rasim's command line.
#ifndef ORV_RASIM_PASSWORD_SOURCE_H
#define ORV_RASIM_PASSWORD_SOURCE_H

#include <istream>
#include <string>

namespace orv::rasim {

// ReadPasswordSource reads a password from "env:NAME", "file:PATH" or "stdin" (one line, the
// terminal's echo off while it is typed) with the shared secret reader; the password itself is
// never taken from the command line. A password is 1 to 1024 bytes. On failure |error| says why,
// for a usage error.
bool ReadPasswordSource(const std::string& source, std::istream& in, std::string& password,
                        std::string& error);

}  // namespace orv::rasim

#endif  // ORV_RASIM_PASSWORD_SOURCE_H
