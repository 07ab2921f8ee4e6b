// SPDX-License-Identifier: Apache-2.0
// The slow-client guard of orv-rasim's HTTPS server.
#ifndef ORV_RASIM_CLIENT_DEADLINES_H
#define ORV_RASIM_CLIENT_DEADLINES_H

#include <openssl/ssl.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace orv::rasim {

// ClientDeadlines ends connections whose client takes longer than its allowance for a request:
// the TLS handshake with the request's headers, then the body, then (after the answer) the next
// request on a kept-alive connection. The HTTP library's read timeout only bounds each wait
// for bytes, so a client that sends a header line every few seconds would otherwise hold its
// worker for good. A watcher thread shuts down the socket of a connection past its deadline,
// which ends the worker's read at once. Connections are known by their SSL object: the
// handshake registers it, and its release (before the socket is closed) forgets it.
class ClientDeadlines {
 public:
  ClientDeadlines(SSL_CTX* ctx, std::chrono::seconds allowance);
  ~ClientDeadlines();
  ClientDeadlines(const ClientDeadlines&) = delete;
  ClientDeadlines& operator=(const ClientDeadlines&) = delete;

  // EndNow ends the connection of |ssl| (after its answer has been written).
  void EndNow(const SSL* ssl);

  // Restart gives the connection of |ssl| a new allowance from now.
  void Restart(const SSL* ssl);

 private:
  using Clock = std::chrono::steady_clock;
  struct Connection {
    int fd = -1;
    Clock::time_point deadline;
  };

  static int ContextIndex();
  static int ConnectionIndex();
  static void OnHandshake(const SSL* ssl, int where, int);
  static void OnRelease(void* parent, void* self, CRYPTO_EX_DATA*, int, long, void*);

  void Forget(const SSL* ssl);
  void Watch();

  const std::chrono::seconds allowance_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::map<const SSL*, Connection> connections_;
  std::thread watcher_;
};

}  // namespace orv::rasim

#endif  // ORV_RASIM_CLIENT_DEADLINES_H
