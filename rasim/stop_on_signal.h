// SPDX-License-Identifier: Apache-2.0
// The clean stop of orv-rasim's HTTPS server on SIGINT or SIGTERM.
#ifndef ORV_RASIM_STOP_ON_SIGNAL_H
#define ORV_RASIM_STOP_ON_SIGNAL_H

#include <httplib.h>
#include <signal.h>

#include <atomic>
#include <thread>

namespace orv::rasim {

// StopOnSignal waits for SIGINT or SIGTERM on its own thread and stops the server. The signals
// are blocked in every thread, so none of the server's threads is interrupted by them: make it
// before any other thread of the server.
class StopOnSignal {
 public:
  explicit StopOnSignal(httplib::Server& server);
  ~StopOnSignal();
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;

  bool signalled() const { return signalled_; }

 private:
  void Wait();

  httplib::Server& server_;
  sigset_t signals_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> signalled_{false};
  std::thread waiter_;
};

}  // namespace orv::rasim

#endif  // ORV_RASIM_STOP_ON_SIGNAL_H
