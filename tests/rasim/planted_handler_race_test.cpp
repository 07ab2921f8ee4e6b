// SPDX-License-Identifier: Apache-2.0
// Built only under ThreadSanitizer, and expected to make it report a data race: a handler run
// by the HTTP library on orv-rasim's workers counts its requests in a plain int, as a careless
// change might, while requests arrive on several connections at once. Shows that the
// ThreadSanitizer run, with the project's suppressions, still sees a race in a handler.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <thread>
#include <vector>

#include "rasim/worker_pool.h"

// Outside any namespace, so that the report's summary line names it plainly.
[[gnu::noinline]] void CountAnsweredRequest(int& answered) { ++answered; }

namespace orv::testing {
namespace {

TEST(PlantedHandlerRaceTest, AHandlerCountsItsRequestsWithoutALock) {
  httplib::Server server;
  server.new_task_queue = [] { return new rasim::GrowingPool; };
  int answered = 0;  // the fault: every worker changes it, without a lock
  server.Get("/count", [&answered](const httplib::Request&, httplib::Response& response) {
    CountAnsweredRequest(answered);
    response.set_content("counted", "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&server] { server.listen_after_bind(); });

  // Each client keeps its own connection, so its requests are served by a worker of its own.
  std::vector<std::thread> clients;
  for (int i = 0; i < 4; ++i) {
    clients.emplace_back([port] {
      httplib::Client client("127.0.0.1", port);
      for (int request = 0; request < 20; ++request) client.Get("/count");
    });
  }
  for (std::thread& client : clients) client.join();
  server.stop();
  serving.join();
}

}  // namespace
}  // namespace orv::testing
