// SPDX-License-Identifier: Apache-2.0
// The headless set-up of the workflow tests: a scripted platform and transport, the shared state
// with a logged-in account, a fixed local clock and home folder, and builders of the RA
// service's replies.
#ifndef ORV_TESTS_WORKFLOWS_WORKFLOW_FIXTURE_H
#define ORV_TESTS_WORKFLOWS_WORKFLOW_FIXTURE_H

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "testing/scripted_platform.h"
#include "testing/scripted_transport.h"

namespace orv::workflows {

using namespace std::chrono_literals;

inline const service::ServiceBases kBases{"https://ra.production.example",
                                          "https://ra.test.example:8443"};
inline const std::string kProxy = kBases.production + "/APRAWEB/proxy.jsp";
inline const std::string kAccount = "A123456789";
inline const std::string kHome = "/home/customer";
inline const std::string kKeyPath = kHome + "/A123456789.privatekey";
// Noon, so that hours either side stay on the same day.
inline const std::chrono::local_seconds kNow =
    std::chrono::local_days{std::chrono::year{2026} / 12 / 15} + 12h;

// ValidityText writes |time| the way the service writes validity times, with a fraction.
inline std::string ValidityText(std::chrono::local_seconds time) {
  const auto day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss clock{time - day};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld:%02ld.0", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), long(clock.hours().count()),
                long(clock.minutes().count()), long(clock.seconds().count()));
  return text;
}

// Record is one record of a "querycert" reply.
struct Record {
  std::string id = "ID-1";
  std::string status = "0";
  std::string serial = "0A1B2C";
  std::string common_name = kAccount;
  std::string not_before = "2026-01-01 09:00:00.0";
  std::string not_after = ValidityText(kNow + std::chrono::days{100});
};

// QueryReply is a successful "querycert" reply with |records|; the first record line carries one
// extra leading field.
inline std::string QueryReply(const std::vector<Record>& records) {
  std::string reply = "0\tok\t" + std::to_string(records.size());
  bool first = true;
  for (const Record& r : records) {
    reply += "\n";
    reply += first ? "x\t" : "";
    reply += r.id + "\tx\tx\t" + r.status + "\tx\t" + r.serial + "\tx\tx\t" + r.common_name +
             "\tx\t" + r.not_before + "\t" + r.not_after;
    first = false;
  }
  return reply;
}

inline std::string CodeReply(long code) { return std::to_string(code) + "\terror"; }
inline std::string OpenedReply(bool opened) { return opened ? "0\topen" : "0\tnotopen"; }

inline constexpr long kNoCertificate = 66521;

class WorkflowFixture : public ::testing::Test {
 protected:
  WorkflowFixture() {
    // Boxes serve the UI queue as the real program's do, so messages are checked in the order
    // the user reads them.
    platform.serveUiQueueInModalLoops();
    platform.setEnvironment("HOME", kHome);
    platform.setNow(kNow);
    app.setAccName(kAccount);
  }

  // Bodies of the requests sent so far, in order.
  std::vector<std::string> bodies() const {
    std::vector<std::string> sent;
    for (const auto& request : transport.requests()) {
      sent.push_back(request.body);
    }
    return sent;
  }
  // Operations of the requests sent so far ("querycert", "opencertstatus", ...).
  std::vector<std::string> operations() const {
    std::vector<std::string> sent;
    for (const std::string& body : bodies()) {
      const std::size_t start = body.find("operation=") + 10;
      sent.push_back(body.substr(start, body.find('&', start) - start));
    }
    return sent;
  }

  // Members are destroyed in reverse order: the controllers of a derived fixture go first, then
  // the transport and the platform check that every scripted answer was used.
  app::testing::ScriptedPlatform platform;
  app::testing::ScriptedTransport transport;
  app::AppDelegate app{platform, transport, kBases};
};

}  // namespace orv::workflows

#endif  // ORV_TESTS_WORKFLOWS_WORKFLOW_FIXTURE_H
