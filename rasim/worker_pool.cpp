// SPDX-License-Identifier: Apache-2.0
#include "rasim/worker_pool.h"

#include <thread>
#include <utility>

namespace orv::rasim {

void GrowingPool::enqueue(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
    if (idle_ < jobs_.size() && workers_ < kMaxWorkers) {
      ++workers_;
      std::thread(&GrowingPool::Work, this).detach();
    }
  }
  wake_.notify_one();
}

void GrowingPool::shutdown() {
  std::unique_lock<std::mutex> lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  ended_.wait(lock, [this] { return workers_ == 0; });
}

void GrowingPool::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    ++idle_;
    const bool woken =
        wake_.wait_for(lock, kIdleWorkerLife, [this] { return !jobs_.empty() || stopping_; });
    --idle_;
    if (jobs_.empty() && (stopping_ || (!woken && workers_ > kKeptWorkers))) break;
    if (jobs_.empty()) continue;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
  --workers_;
  // Notified under the lock: the pool may be destroyed as soon as shutdown sees no workers.
  ended_.notify_all();
}

}  // namespace orv::rasim
