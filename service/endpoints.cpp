// SPDX-License-Identifier: Apache-2.0
#include "service/endpoints.h"

// The build passes both bases (CMake cache variables ORV_PRODUCTION_BASE and ORV_TEST_BASE).
#ifndef ORV_PRODUCTION_BASE
#error "ORV_PRODUCTION_BASE must be defined by the build"
#endif
#ifndef ORV_TEST_BASE
#error "ORV_TEST_BASE must be defined by the build"
#endif

namespace orv::service {

ServiceBases BuiltInServiceBases() { return ServiceBases{ORV_PRODUCTION_BASE, ORV_TEST_BASE}; }

std::string ServiceUrl(const ServiceBases& bases, bool test_mode, std::string_view path) {
  std::string url = test_mode ? bases.test : bases.production;
  url.append(path);
  return url;
}

}  // namespace orv::service
