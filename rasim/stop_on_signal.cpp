// SPDX-License-Identifier: Apache-2.0
#include "rasim/stop_on_signal.h"

#include <pthread.h>

#include <chrono>

namespace orv::rasim {

StopOnSignal::StopOnSignal(httplib::Server& server) : server_(server) {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
  waiter_ = std::thread([this] { Wait(); });
}

StopOnSignal::~StopOnSignal() {
  finished_ = true;
  pthread_kill(waiter_.native_handle(), SIGTERM);
  waiter_.join();
}

void StopOnSignal::Wait() {
  int received = 0;
  sigwait(&signals_, &received);
  if (finished_) return;
  signalled_ = true;
  // A signal may come before the server has started listening, when stop() has nothing to
  // stop yet: keep asking until the serving loop has ended.
  while (!finished_) {
    server_.stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace orv::rasim
