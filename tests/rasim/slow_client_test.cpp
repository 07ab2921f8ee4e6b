// SPDX-License-Identifier: Apache-2.0
// Hostile clients: those that dribble their request must neither hold the service's workers from
// everyone else nor keep their connection beyond the client timeout, and one that sends an
// endless chunked body must not fill the service's memory.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ra_client.h"
#include "support/rasim_process.h"

namespace orv::testing {
namespace {

using Clock = std::chrono::steady_clock;

struct SslCtxFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// SlowClient opens a TLS connection and sends a request a little at a time: header lines, or,
// after complete headers, the bytes of a body it announced.
class SlowClient {
 public:
  enum class Part { kHeaders, kBody };

  SlowClient(SSL_CTX* ctx, int port, Part part) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    timeval handshake_limit{2, 0};  // a server without a free worker never answers
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &handshake_limit, sizeof handshake_limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      return;
    }
    ssl_.reset(SSL_new(ctx));
    if (!ssl_ || SSL_set_fd(ssl_.get(), fd_) != 1 || SSL_connect(ssl_.get()) != 1) {
      ssl_.reset();
      return;
    }
    std::string start = "POST /APRAWEB/proxy.jsp HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (part == Part::kBody) {
      start += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 1000\r\n\r\n";
    }
    // From here on reads must not wait: they only look for the server's end of the connection.
    connected_ = fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK) == 0 && Send(start);
  }
  ~SlowClient() {
    ssl_.reset();
    if (fd_ >= 0) close(fd_);
  }
  SlowClient(const SlowClient&) = delete;
  SlowClient& operator=(const SlowClient&) = delete;

  bool connected() const { return connected_; }

  // Dribble sends a little more of the request; false once the server has ended the connection.
  bool Dribble(Part part) {
    if (ServerClosed()) return false;
    return Send(part == Part::kHeaders ? "X-Slow: 1\r\n" : "a");
  }

 private:
  // ServerClosed tells whether the server ended the connection, or answered (which ends the
  // request as well). Records that carry no data, such as session tickets, are not an end.
  bool ServerClosed() {
    char buffer[512];
    const int read = SSL_read(ssl_.get(), buffer, sizeof buffer);
    if (read > 0) return true;
    const int error = SSL_get_error(ssl_.get(), read);
    ERR_clear_error();
    return error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE;
  }
  bool Send(const std::string& text) {
    return SSL_write(ssl_.get(), text.data(), static_cast<int>(text.size())) > 0;
  }

  int fd_;
  std::unique_ptr<SSL, SslFree> ssl_;
  bool connected_ = false;
};

TEST(RasimSlowClientTest, SlowClientsNeitherStarveOthersNorStayBeyondTheClientTimeout) {
  signal(SIGPIPE, SIG_IGN);  // a write to a connection the server ended must not end the test
  constexpr int kTimeoutSeconds = 3;
  RasimProcess rasim({"--client-timeout", std::to_string(kTimeoutSeconds)});
  ASSERT_TRUE(rasim.ok()) << rasim.error();
  std::unique_ptr<SSL_CTX, SslCtxFree> ctx(SSL_CTX_new(TLS_client_method()));
  ASSERT_TRUE(ctx);

  // More slow clients than a small fixed pool of workers would have.
  const auto started = Clock::now();
  struct Slow {
    std::unique_ptr<SlowClient> client;
    SlowClient::Part part;
    bool open = true;
  };
  std::vector<Slow> slow;
  for (int i = 0; i < 12; ++i) {
    const auto part = i % 2 == 0 ? SlowClient::Part::kHeaders : SlowClient::Part::kBody;
    slow.push_back({std::make_unique<SlowClient>(ctx.get(), rasim.port(), part), part});
    EXPECT_TRUE(slow.back().client->connected()) << "slow client " << i << " got no worker";
  }

  // A normal request is answered at once while they hold their connections.
  RaClient normal(rasim);
  const auto asked = Clock::now();
  const RaAnswer version = normal.Post("/APRAWEB/MacAPInfo.jsp", "");
  EXPECT_EQ(version.status, 200);
  EXPECT_LT(Clock::now() - asked, std::chrono::seconds(2));

  // Every slow client is cut off once the client timeout has passed, headers and body alike.
  const auto give_up = started + std::chrono::seconds(kTimeoutSeconds + 4);
  size_t open = slow.size();
  while (open > 0 && Clock::now() < give_up) {
    for (Slow& s : slow) {
      if (s.open && !s.client->Dribble(s.part)) {
        s.open = false;
        --open;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_EQ(open, 0u) << "slow clients still connected after the client timeout";
  // The service is still there for everyone else.
  EXPECT_EQ(normal.Post("/APRAWEB/MacAPInfo.jsp", "").status, 200);
}

// Hundreds of connections that trickle their headers still leave the service to everyone else.
// The client timeout is long here, so no connection is cut off to make room.
TEST(RasimSlowClientTest, HundredsOfTricklingClientsLeaveWorkersForOthers) {
  signal(SIGPIPE, SIG_IGN);
  RasimProcess rasim({"--client-timeout", "60"});
  ASSERT_TRUE(rasim.ok()) << rasim.error();
  std::unique_ptr<SSL_CTX, SslCtxFree> ctx(SSL_CTX_new(TLS_client_method()));
  ASSERT_TRUE(ctx);

  constexpr int kSlow = 128;
  constexpr int kOpeners = 8;
  std::vector<std::unique_ptr<SlowClient>> slow(kSlow);
  std::vector<std::thread> openers;
  for (int t = 0; t < kOpeners; ++t) {
    openers.emplace_back([&, t] {
      for (int i = t; i < kSlow; i += kOpeners) {
        slow[i] = std::make_unique<SlowClient>(ctx.get(), rasim.port(), SlowClient::Part::kHeaders);
      }
    });
  }
  for (std::thread& opener : openers) opener.join();
  const auto connected = std::count_if(slow.begin(), slow.end(),
                                       [](const auto& client) { return client->connected(); });
  EXPECT_EQ(connected, kSlow);

  RaClient normal(rasim);
  const auto asked = Clock::now();
  EXPECT_EQ(normal.Post("/APRAWEB/MacAPInfo.jsp", "").status, 200);
  EXPECT_LT(Clock::now() - asked, std::chrono::seconds(3));
}

// PeakResidentKib reads the most memory process |pid| has held (VmHWM), in KiB.
long PeakResidentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// PostChunked sends a chunked POST of |total| bytes in 64 KiB chunks, stopping as soon as the
// server answers or ends the connection. Returns the bytes of body sent and the answer's first
// line (empty when the connection ended without one).
std::pair<size_t, std::string> PostChunked(SSL_CTX* ctx, int port, size_t total) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  timeval limit{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  std::unique_ptr<SSL, SslFree> ssl(SSL_new(ctx));
  size_t sent = 0;
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      SSL_set_fd(ssl.get(), fd) == 1 && SSL_connect(ssl.get()) == 1) {
    const std::string head =
        "POST /APRAWEB/proxy.jsp HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
    bool open = SSL_write(ssl.get(), head.data(), static_cast<int>(head.size())) > 0;
    while (open && sent < total) {
      pollfd readable{fd, POLLIN, 0};
      if (poll(&readable, 1, 0) > 0) break;  // answered, or ended
      open = SSL_write(ssl.get(), chunk.data(), static_cast<int>(chunk.size())) > 0;
      if (open) sent += 0x10000;
    }
    if (open && sent == total) SSL_write(ssl.get(), "0\r\n\r\n", 5);
    char buffer[256];
    const int read = SSL_read(ssl.get(), buffer, sizeof buffer);
    if (read > 0) answer.assign(buffer, static_cast<size_t>(read));
    answer.resize(std::min(answer.size(), answer.find("\r\n")));
  }
  ERR_clear_error();
  ssl.reset();
  close(fd);
  return {sent, answer};
}

// A chunked body is refused as soon as it passes the 1 MiB limit, and the service never holds
// much more of it than that.
TEST(RasimSlowClientTest, AnEndlessChunkedBodyIsRefusedWithoutFillingMemory) {
  signal(SIGPIPE, SIG_IGN);
  RasimProcess rasim;
  ASSERT_TRUE(rasim.ok()) << rasim.error();
  std::unique_ptr<SSL_CTX, SslCtxFree> ctx(SSL_CTX_new(TLS_client_method()));
  ASSERT_TRUE(ctx);
  // Without the session tickets of TLS 1.3, anything to read is the server's answer or end.
  SSL_CTX_set_max_proto_version(ctx.get(), TLS1_2_VERSION);

  constexpr size_t kTotal = size_t{256} << 20;
  const long started_kib = PeakResidentKib(rasim.pid());
  const auto [sent, answer] = PostChunked(ctx.get(), rasim.port(), kTotal);
  EXPECT_LT(sent, kTotal);
  EXPECT_TRUE(answer.empty() || answer == "HTTP/1.1 413 Payload Too Large") << answer;
  // Measured as growth: a sanitized build starts much larger than a normal one.
  EXPECT_LT(PeakResidentKib(rasim.pid()) - started_kib, 100 * 1024) << "from " << started_kib;
  // A chunked body within the limit is read as any other.
  const auto [small_sent, small_answer] = PostChunked(ctx.get(), rasim.port(), 0x10000);
  EXPECT_EQ(small_sent, 0x10000u);
  EXPECT_EQ(small_answer, "HTTP/1.1 200 OK");
}

}  // namespace
}  // namespace orv::testing
