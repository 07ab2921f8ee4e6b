// SPDX-License-Identifier: Apache-2.0
#include "rasim/request_log.h"

#include <string_view>

#include "base/hex.h"

namespace orv::rasim {

void RequestLog::Write(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  log_ << line << std::flush;
}

std::string RequestLine(const httplib::Request& request, const httplib::Response& response) {
  return LogSafe(request.method) + " " + LogSafe(request.path) + " " +
         std::to_string(response.status) + "\n";
}

std::string LogSafe(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7F && byte != '\\') {
      out.push_back(c);
    } else {
      out += "\\x" + base::HexEncode(std::string_view(&c, 1));
    }
  }
  return out;
}

}  // namespace orv::rasim
