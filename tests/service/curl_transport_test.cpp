// SPDX-License-Identifier: Apache-2.0
// Real HTTPS exchanges over loopback with small servers of the test's own.
#include "service/curl_transport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "support/test_support.h"
#include "tls_fixture.h"

namespace orv::service {
namespace {

using test_support::TempDir;
using testing::LoopbackHttpsServer;
using testing::MakeSelfSignedCertificate;

// A listening loopback socket that never accepts: the TLS handshake gets no answer.
class SilentServer {
 public:
  SilentServer() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        listen(fd_, 4) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~SilentServer() {
    if (fd_ >= 0) close(fd_);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

class CurlTransportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    generated_ = MakeSelfSignedCertificate(dir_->path(), "server", "IP:127.0.0.1") &&
                 MakeSelfSignedCertificate(dir_->path(), "stranger", "IP:127.0.0.1") &&
                 MakeSelfSignedCertificate(dir_->path(), "elsewhere", "DNS:elsewhere.example");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  void SetUp() override { ASSERT_TRUE(generated_) << "openssl could not make the certificates"; }

  static std::string Pem(const std::string& name) {
    return (dir_->path() / (name + ".pem")).string();
  }
  static std::string Key(const std::string& name) {
    return (dir_->path() / (name + "-key.pem")).string();
  }

  // An echo server with the "server" certificate that remembers what it received.
  std::unique_ptr<LoopbackHttpsServer> StartEchoServer(const std::string& identity = "server") {
    auto server = std::make_unique<LoopbackHttpsServer>(Pem(identity), Key(identity));
    server->server().Post("/echo",
                          [this](const httplib::Request& request, httplib::Response& response) {
                            std::lock_guard<std::mutex> lock(mutex_);
                            received_body_ = request.body;
                            received_content_type_ = request.get_header_value("Content-Type");
                            response.set_content(request.body, "text/plain");
                          });
    server->server().Post("/login", [](const httplib::Request&, httplib::Response& response) {
      response.set_header("Set-Cookie", "SESSION=s3cr3t; Path=/; Secure; HttpOnly");
      response.set_content("0\tok", "text/plain");
    });
    server->server().Post("/cookie",
                          [](const httplib::Request& request, httplib::Response& response) {
                            response.set_content(request.get_header_value("Cookie"), "text/plain");
                          });
    server->server().Post("/failing", [](const httplib::Request&, httplib::Response& response) {
      response.status = 500;
      response.set_content("9999\tinternal error\n", "text/plain");
    });
    EXPECT_TRUE(server->Start());
    return server;
  }

  static TempDir* dir_;
  static bool generated_;
  std::mutex mutex_;
  std::string received_body_;
  std::string received_content_type_;
};

TempDir* CurlTransportTest::dir_ = nullptr;
bool CurlTransportTest::generated_ = false;

TEST_F(CurlTransportTest, PostsTheBodyBytesUnchangedAsAForm) {
  auto server = StartEchoServer();
  CurlTransport transport(Pem("server"));
  const std::string body("operation=querycert&certstatus=0\n10&x=\x00\xff%2B+&y", 45);
  const HttpReply reply = transport.sendRequest(server->Url("/echo"), body);
  ASSERT_TRUE(reply.Arrived()) << reply.error;
  EXPECT_EQ(*reply.body, body);
  EXPECT_EQ(reply.status, 200);
  EXPECT_TRUE(reply.error.empty());
  std::lock_guard<std::mutex> lock(mutex_);
  EXPECT_EQ(received_body_, body);
  EXPECT_EQ(received_content_type_, "application/x-www-form-urlencoded");
}

TEST_F(CurlTransportTest, ReturnsTheBodyOfAnHttpErrorStatus) {
  auto server = StartEchoServer();
  CurlTransport transport(Pem("server"));
  const HttpReply reply = transport.sendRequest(server->Url("/failing"), "");
  ASSERT_TRUE(reply.Arrived()) << reply.error;
  EXPECT_EQ(*reply.body, "9999\tinternal error\n");
  EXPECT_EQ(reply.status, 500);
}

TEST_F(CurlTransportTest, SynchronousRequestCompletesOnAnotherThread) {
  auto server = StartEchoServer();
  CurlTransport transport(Pem("server"));
  const HttpReply reply = transport.sendSynchronousRequest(server->Url("/echo"), "");
  ASSERT_TRUE(reply.Arrived()) << reply.error;
  EXPECT_EQ(*reply.body, "");

  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id completed_on;
  const HttpReply handed = CompleteOnWorkerThread([&] {
    completed_on = std::this_thread::get_id();
    HttpReply result;
    result.body = "done";
    return result;
  });
  EXPECT_NE(completed_on, caller);
  EXPECT_EQ(handed.body, "done");
}

TEST_F(CurlTransportTest, KeepsTheSessionCookieForLaterRequests) {
  auto server = StartEchoServer();
  CurlTransport transport(Pem("server"));
  CurlTransport other(Pem("server"));
  ASSERT_TRUE(transport.sendRequest(server->Url("/login"), "").Arrived());
  EXPECT_EQ(transport.sendRequest(server->Url("/cookie"), "").body, "SESSION=s3cr3t");
  EXPECT_EQ(transport.sendSynchronousRequest(server->Url("/cookie"), "").body, "SESSION=s3cr3t");
  EXPECT_EQ(other.sendRequest(server->Url("/cookie"), "").body, "");
}

TEST_F(CurlTransportTest, RefusesServersItCannotVerify) {
  // An untrusted issuer, the system store (which knows nothing of the throwaway certificate),
  // and a trusted certificate issued for another host name.
  const struct {
    std::string identity;
    std::string trusted_file;
  } cases[] = {{"server", Pem("stranger")}, {"server", ""}, {"elsewhere", Pem("elsewhere")}};
  for (const auto& c : cases) {
    auto server = StartEchoServer(c.identity);
    CurlTransport transport(c.trusted_file);
    for (const bool synchronous : {false, true}) {
      const HttpReply reply = synchronous
                                  ? transport.sendSynchronousRequest(server->Url("/echo"), "x")
                                  : transport.sendRequest(server->Url("/echo"), "x");
      EXPECT_FALSE(reply.Arrived()) << c.identity << " trusted " << c.trusted_file;
      EXPECT_FALSE(reply.error.empty());
      EXPECT_EQ(reply.status, 0);
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  EXPECT_TRUE(received_body_.empty()) << "a request reached an unverified server";
}

TEST_F(CurlTransportTest, TrustsTheCaFileNamedBySslCertFile) {
  auto server = StartEchoServer();
  const char* outer = std::getenv("SSL_CERT_FILE");
  const std::string saved = outer != nullptr ? outer : "";
  ASSERT_EQ(setenv("SSL_CERT_FILE", Pem("server").c_str(), 1), 0);
  CurlTransport trusting;
  ASSERT_EQ(setenv("SSL_CERT_FILE", Pem("stranger").c_str(), 1), 0);
  CurlTransport refusing;
  if (outer != nullptr) {
    setenv("SSL_CERT_FILE", saved.c_str(), 1);
  } else {
    unsetenv("SSL_CERT_FILE");
  }
  EXPECT_TRUE(trusting.sendRequest(server->Url("/echo"), "x").Arrived());
  EXPECT_FALSE(refusing.sendRequest(server->Url("/echo"), "x").Arrived());
}

TEST_F(CurlTransportTest, SilentServerEndsWithATimeout) {
  SilentServer silent;
  ASSERT_NE(silent.port(), 0);
  CurlTransport transport(Pem("server"));
  const std::string url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/APRAWEB/";
  const HttpReply blocking = transport.sendRequest(url, "x", std::chrono::seconds(1));
  EXPECT_FALSE(blocking.Arrived());
  EXPECT_NE(blocking.error.find("imeout"), std::string::npos) << blocking.error;
  const HttpReply waited = transport.sendSynchronousRequest(url, "x", std::chrono::seconds(1));
  EXPECT_FALSE(waited.Arrived());
  EXPECT_NE(waited.error.find("imeout"), std::string::npos) << waited.error;
}

// Replies at the cap arrive; longer ones, with a declared length or streamed in chunks without
// one, end as a transport error instead of growing without bound.
TEST_F(CurlTransportTest, RepliesOverTheSizeCapAreTransportErrors) {
  auto server = StartEchoServer();
  server->server().Post("/sized", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(std::string(std::stoul(request.body), 'x'), "text/plain");
  });
  server->server().Post(
      "/streamed", [](const httplib::Request& request, httplib::Response& response) {
        const size_t total = std::stoul(request.body);
        response.set_chunked_content_provider(
            "text/plain", [total, sent = size_t{0}](size_t, httplib::DataSink& sink) mutable {
              const std::string chunk(64 * 1024, 'y');
              while (sent < total) {
                const size_t length = std::min(chunk.size(), total - sent);
                if (!sink.write(chunk.data(), length)) return false;
                sent += length;
              }
              sink.done();
              return true;
            });
      });
  const struct {
    const char* path;
    size_t length;
    bool arrives;
  } cases[] = {{"/sized", kMaxReplyBytes, true},
               {"/streamed", kMaxReplyBytes, true},
               {"/sized", kMaxReplyBytes + 1, false},
               {"/streamed", kMaxReplyBytes + 1, false},
               {"/streamed", 16 * kMaxReplyBytes, false}};
  CurlTransport transport(Pem("server"));
  for (const auto& c : cases) {
    const std::string url = server->Url(c.path);
    const std::string length = std::to_string(c.length);
    for (const bool synchronous : {false, true}) {
      const HttpReply reply = synchronous ? transport.sendSynchronousRequest(url, length)
                                          : transport.sendRequest(url, length);
      EXPECT_EQ(reply.Arrived(), c.arrives) << c.path << " " << c.length;
      if (c.arrives) {
        EXPECT_EQ(reply.body->size(), c.length);
      } else {
        EXPECT_NE(reply.error.find("larger than"), std::string::npos) << reply.error;
        EXPECT_EQ(reply.status, 0);
      }
    }
  }
  // The transport stays usable after an aborted transfer.
  EXPECT_EQ(transport.sendRequest(server->Url("/echo"), "after").body, "after");
}

TEST_F(CurlTransportTest, NoListenerIsATransportError) {
  int port = 0;
  {
    SilentServer closed_soon;  // take a free port, then close it
    port = closed_soon.port();
  }
  CurlTransport transport(Pem("server"));
  const HttpReply reply =
      transport.sendRequest("https://127.0.0.1:" + std::to_string(port) + "/", "x");
  EXPECT_FALSE(reply.Arrived());
  EXPECT_FALSE(reply.error.empty());
}

}  // namespace
}  // namespace orv::service
