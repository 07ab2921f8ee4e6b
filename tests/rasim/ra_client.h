// SPDX-License-Identifier: Apache-2.0
// A small HTTPS client for the service tests: posts form bodies byte for byte, trusts only the
// service's ca.pem, and carries the session cookie from login to the later requests.
#ifndef ORV_TESTS_RASIM_RA_CLIENT_H
#define ORV_TESTS_RASIM_RA_CLIENT_H

#include <httplib.h>

#include <string>

#include "support/rasim_process.h"

namespace orv::testing {

struct RaAnswer {
  int status = 0;  // 0 when no HTTP answer came
  std::string body;
};

class RaClient {
 public:
  explicit RaClient(const RasimProcess& rasim) : client_(rasim.base_url()) {
    client_.set_ca_cert_path(rasim.ca_file().c_str());
    client_.enable_server_certificate_verification(true);
    client_.set_connection_timeout(10);
    client_.set_read_timeout(10);
  }

  RaAnswer Post(const std::string& path, const std::string& body) {
    httplib::Headers headers;
    if (!cookie_.empty()) headers.emplace("Cookie", cookie_);
    auto result = client_.Post(path.c_str(), headers, body, "application/x-www-form-urlencoded");
    if (!result) return {};
    std::string set_cookie = result->get_header_value("Set-Cookie");
    if (!set_cookie.empty()) cookie_ = set_cookie.substr(0, set_cookie.find(';'));
    return {result->status, result->body};
  }

  RaAnswer Get(const std::string& path) {
    auto result = client_.Get(path.c_str());
    if (!result) return {};
    return {result->status, result->body};
  }

  std::string Proxy(const std::string& body) { return Post("/APRAWEB/proxy.jsp", body).body; }

  // Login posts the tool's login body and keeps the session.
  std::string Login(const std::string& account, const std::string& password) {
    return Proxy("operation=login&account=" + account + "&pass=" + password);
  }

  void ForgetSession() { cookie_.clear(); }

 private:
  httplib::Client client_;
  std::string cookie_;
};

}  // namespace orv::testing

#endif  // ORV_TESTS_RASIM_RA_CLIENT_H
