// SPDX-License-Identifier: Apache-2.0
#include "rasim/client_deadlines.h"

#include <sys/socket.h>

#include <algorithm>

namespace orv::rasim {

// Gives each TLS connection of an SSL_CTX a deadline and shuts down its socket once that passes.
// The first handshake ties the connection to this object and starts its allowance through Restart;
// Watch sleeps until the nearest deadline, and freeing the SSL object removes the entry. mutex_
// guards the map and the stop flag. The context and its connections keep plain pointers to this
// object, so it must outlive their handshakes and releases.
ClientDeadlines::ClientDeadlines(SSL_CTX* ctx, std::chrono::seconds allowance)
    : allowance_(allowance) {
  SSL_CTX_set_ex_data(ctx, ContextIndex(), this);
  SSL_CTX_set_info_callback(ctx, &OnHandshake);
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
  watcher_ = std::thread([this] { Watch(); });
}

ClientDeadlines::~ClientDeadlines() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so the watcher cannot miss the wake-up between testing the flag and
    // going to sleep.
    stopping_ = true;
  }
  wake_.notify_all();
  watcher_.join();
}

void ClientDeadlines::EndNow(const SSL* ssl) {
  if (ssl == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  ::shutdown(SSL_get_fd(ssl), SHUT_RDWR);
  connections_.erase(ssl);
}

void ClientDeadlines::Restart(const SSL* ssl) {
  if (ssl == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    connections_[ssl] = Connection{SSL_get_fd(ssl), Clock::now() + allowance_};
  }
  // With no connections the watcher waits without a time limit, so it must be woken to see the new
  // deadline.
  wake_.notify_all();
}

int ClientDeadlines::ContextIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

int ClientDeadlines::ConnectionIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, &OnRelease);
  return index;
}

void ClientDeadlines::OnHandshake(const SSL* ssl, int where, int) {
  // A connection that already carries the pointer is registered, so a further handshake start does
  // not extend its deadline.
  if ((where & SSL_CB_HANDSHAKE_START) == 0 || SSL_get_ex_data(ssl, ConnectionIndex())) return;
  auto* self =
      static_cast<ClientDeadlines*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), ContextIndex()));
  if (self == nullptr) return;
  SSL_set_ex_data(const_cast<SSL*>(ssl), ConnectionIndex(), self);
  self->Restart(ssl);
}

void ClientDeadlines::OnRelease(void* parent, void* self, CRYPTO_EX_DATA*, int, long, void*) {
  if (self != nullptr) static_cast<ClientDeadlines*>(self)->Forget(static_cast<SSL*>(parent));
}

void ClientDeadlines::Forget(const SSL* ssl) {
  std::lock_guard<std::mutex> lock(mutex_);
  connections_.erase(ssl);
}

void ClientDeadlines::Watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    Clock::time_point next = Clock::time_point::max();
    const Clock::time_point now = Clock::now();
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (it->second.deadline <= now) {
        // Under the lock: the connection cannot be released and its descriptor reused.
        ::shutdown(it->second.fd, SHUT_RDWR);
        it = connections_.erase(it);
      } else {
        next = std::min(next, it->second.deadline);
        ++it;
      }
    }
    if (next == Clock::time_point::max()) {
      wake_.wait(lock);
    } else {
      wake_.wait_until(lock, next);
    }
  }
}

}  // namespace orv::rasim
