// SPDX-License-Identifier: Apache-2.0
// The workers of orv-rasim's HTTPS server: one per connection, made as connections come.
#ifndef ORV_RASIM_WORKER_POOL_H
#define ORV_RASIM_WORKER_POOL_H

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace orv::rasim {

// A worker stays with its connection from the TLS handshake until the client's request is in,
// so every slow client holds one while ClientDeadlines lets it. Workers are threads that mostly
// wait, which cost little, so the pool grows with the connections up to this many: hundreds of
// clients trickling their headers leave workers for everyone else.
constexpr size_t kMaxWorkers = 1024;
// Workers beyond this many end after a while without work.
constexpr size_t kKeptWorkers = 16;
constexpr auto kIdleWorkerLife = std::chrono::seconds(30);

// GrowingPool runs each connection on a waiting worker, or on a new one while there are fewer
// than kMaxWorkers; beyond that, connections wait for a worker in turn.
class GrowingPool : public httplib::TaskQueue {
 public:
  GrowingPool() = default;
  ~GrowingPool() override { shutdown(); }
  GrowingPool(const GrowingPool&) = delete;
  GrowingPool& operator=(const GrowingPool&) = delete;

  void enqueue(std::function<void()> job) override;

  // Ends the pool once the jobs queued so far are done; every worker has ended on return.
  void shutdown() override;

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable ended_;
  std::deque<std::function<void()>> jobs_;
  size_t workers_ = 0;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace orv::rasim

#endif  // ORV_RASIM_WORKER_POOL_H
