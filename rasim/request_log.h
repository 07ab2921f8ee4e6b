// SPDX-License-Identifier: Apache-2.0
// The request log of orv-rasim's HTTPS server: one line per answered request.
#ifndef ORV_RASIM_REQUEST_LOG_H
#define ORV_RASIM_REQUEST_LOG_H

#include <httplib.h>

#include <mutex>
#include <ostream>
#include <string>

namespace orv::rasim {

// RequestLog writes the log's lines from every worker: each line is made whole first and written
// under a lock, so lines of concurrent requests never interleave.
class RequestLog {
 public:
  explicit RequestLog(std::ostream& log) : log_(log) {}

  void Write(const std::string& line);

 private:
  std::ostream& log_;
  std::mutex mutex_;
};

// RequestLine is the log line of an answered request: "METHOD PATH STATUS\n", with the client's
// values made LogSafe.
std::string RequestLine(const httplib::Request& request, const httplib::Response& response);

// LogSafe writes a client's value (a request path, a method) for the log: printable ASCII stays,
// every other byte, the blank and the backslash become \xNN, so a value can neither drive the
// operator's terminal nor break or forge a log line.
std::string LogSafe(const std::string& text);

}  // namespace orv::rasim

#endif  // ORV_RASIM_REQUEST_LOG_H
