// SPDX-License-Identifier: Apache-2.0
// Service addresses: a production or test base followed by an endpoint path.
#ifndef ORV_SERVICE_ENDPOINTS_H
#define ORV_SERVICE_ENDPOINTS_H

#include <string>
#include <string_view>

namespace orv::service {

inline constexpr std::string_view kProxyPath = "/APRAWEB/proxy.jsp";
inline constexpr std::string_view kVersionInfoPath = "/APRAWEB/MacAPInfo.jsp";
inline constexpr std::string_view kUploadPath = "/APRAWEB/apupload.jsp";
inline constexpr std::string_view kNewsPath = "/APRAWEB/SystemNews_AP.jsp";
inline constexpr std::string_view kRaHomePath = "/RAWEB/index.jsp";

// The two service bases ("https://host[:port]"), fixed when the program is built.
struct ServiceBases {
  std::string production;
  std::string test;
};

// BuiltInServiceBases returns the bases the build was configured with (ORV_PRODUCTION_BASE and
// ORV_TEST_BASE; the test base defaults to the local RA service on https://127.0.0.1:8443).
ServiceBases BuiltInServiceBases();

// ServiceUrl joins the base chosen by |test_mode| and |path|.
std::string ServiceUrl(const ServiceBases& bases, bool test_mode, std::string_view path);

}  // namespace orv::service

#endif  // ORV_SERVICE_ENDPOINTS_H
