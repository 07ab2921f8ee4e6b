// SPDX-License-Identifier: Apache-2.0
// The headless set-up every controller test starts from: a scripted platform and transport and
// the shared state on top of them, with service bases that tell production and test apart.
#ifndef ORV_TESTS_APP_APP_FIXTURE_H
#define ORV_TESTS_APP_APP_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "app/app_delegate.h"
#include "testing/scripted_platform.h"
#include "testing/scripted_transport.h"

namespace orv::app {

inline const service::ServiceBases kBases{"https://ra.production.example",
                                          "https://ra.test.example:8443"};

class AppFixture : public ::testing::Test {
 protected:
  // Boxes serve the UI queue as the real program's modal loops do, so messages are checked in the
  // order the user sees them.
  AppFixture() { platform.serveUiQueueInModalLoops(); }

  // Members are destroyed in reverse order: the shared state goes first, then the transport and
  // the platform check that every scripted answer was used.
  testing::ScriptedPlatform platform;
  testing::ScriptedTransport transport;
  AppDelegate app{platform, transport, kBases};
};

// CertStateReply is a "querycert" reply whose only record carries |state|.
inline std::string CertStateReply(int state) {
  // The first record line carries one extra leading field.
  return "0\tok\t1\n\tID-1\tx\tx\t" + std::to_string(state) + "\tx\t0A1B\n";
}

}  // namespace orv::app

#endif  // ORV_TESTS_APP_APP_FIXTURE_H
