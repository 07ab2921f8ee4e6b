// SPDX-License-Identifier: Apache-2.0
#include "server.h"

#include <httplib.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "demo.h"
#include "pages.h"
#include "worker_pool.h"

namespace orv::rasim {

namespace {

void Answer(httplib::Response& response, const HttpAnswer& answer) {
  response.status = answer.status;
  if (!answer.set_cookie.empty()) {
    response.set_header("Set-Cookie", answer.set_cookie);
  }
  response.set_header("Cache-Control", "no-store");
  response.set_content(answer.body, answer.content_type.c_str());
}

void AnswerPage(httplib::Response& response, const std::string& html) {
  response.set_header("Cache-Control", "no-store");
  response.set_header("Content-Security-Policy", "default-src 'self'; style-src 'unsafe-inline'");
  response.set_content(html, "text/html; charset=UTF-8");
}

// MayHaveBody tells the methods whose bodies are read through ReadBody.
bool MayHaveBody(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

bool IsTextEndpoint(const std::string& path) {
  return path == kProxyPath || path == kUploadPath || path == kVersionPath;
}

// ReadBody reads the request's body into |body|, refusing it (status 413) as soon as it passes
// kMaxBodyBytes, chunked or not, so no more than that is ever held. The HTTP library bounds
// only bodies with a length; it would read a chunked one whole. Multipart bodies, which no
// client of the service sends, are only counted: |body| stays empty.
bool ReadBody(const httplib::Request& request, httplib::Response& response,
              const httplib::ContentReader& reader, std::string& body) {
  size_t received = 0;
  bool too_large = false;
  auto take = [&](const char* data, size_t length, bool keep) {
    if (length > kMaxBodyBytes - received) {
      too_large = true;
      return false;
    }
    received += length;
    if (keep) body.append(data, length);
    return true;
  };
  const bool read =
      request.is_multipart_form_data()
          ? reader([](const httplib::MultipartFormData&) { return true; },
                   [&](const char* data, size_t length) { return take(data, length, false); })
          : reader([&](const char* data, size_t length) { return take(data, length, true); });
  // The library itself answers 413 for a body whose announced length is over the limit.
  if (!read) response.status = too_large || response.status == 413 ? 413 : 400;
  return read;
}

using FormEndpoint = std::function<HttpAnswer(const httplib::Request&, const std::string& body)>;

httplib::Server::HandlerWithContentReader ReadFormThen(FormEndpoint endpoint) {
  return
      [endpoint = std::move(endpoint)](const httplib::Request& request, httplib::Response& response,
                                       const httplib::ContentReader& reader) {
        std::string body;
        if (ReadBody(request, response, reader, body)) Answer(response, endpoint(request, body));
      };
}

// Every method whose body the HTTP library would read is routed through ReadBody; a request for
// a page that takes no body gets the not-found page once its body is read.
void InstallBodyRoutes(httplib::SSLServer& server, RaService& service) {
  server.Post(kProxyPath,
              ReadFormThen([&service](const httplib::Request& request, const std::string& body) {
                return service.Proxy(body, request.get_header_value("Cookie"));
              }));
  server.Post(kUploadPath,
              ReadFormThen([&service](const httplib::Request&, const std::string& body) {
                return service.Upload(body);
              }));
  server.Post(kVersionPath, ReadFormThen([&service](const httplib::Request&, const std::string&) {
                return service.VersionInfo();
              }));
  const auto not_found = [](const httplib::Request& request, httplib::Response& response,
                            const httplib::ContentReader& reader) {
    std::string body;
    if (ReadBody(request, response, reader, body)) response.status = 404;
  };
  server.Post(".*", not_found);
  server.Put(".*", not_found);
  server.Patch(".*", not_found);
  server.Delete(".*", not_found);
}

void InstallRoutes(httplib::SSLServer& server, RaService& service) {
  InstallBodyRoutes(server, service);
  server.Get(kVersionPath, [&service](const httplib::Request&, httplib::Response& response) {
    Answer(response, service.VersionInfo());
  });
  server.Get(kNewsPath, [](const httplib::Request&, httplib::Response& response) {
    AnswerPage(response, NewsPage());
  });
  server.Get(kFaqPath, [](const httplib::Request&, httplib::Response& response) {
    AnswerPage(response, FaqPage());
  });
  server.Get(kStartPath, [&service](const httplib::Request&, httplib::Response& response) {
    AnswerPage(response, StartPage(service.settings().tool_version));
  });
  server.Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(kStartPath);
  });
  server.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
    if (IsTextEndpoint(request.path)) {
      std::string text = response.status == 413
                             ? ErrorReply(code::kMalformedForm, "請求資料過大")
                             : ErrorReply(code::kMalformedForm, "請以 POST 傳送表單");
      response.set_content(text, "text/plain; charset=UTF-8");
    } else {
      response.set_content(NotFoundPage(), "text/html; charset=UTF-8");
    }
  });
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        response.status = 500;
        response.set_content(ErrorReply(code::kInternal, "系統錯誤"), "text/plain; charset=UTF-8");
      });
}

// ClientDeadlines ends connections whose client takes longer than its allowance for a request:
// the TLS handshake with the request's headers, then the body, then (after the answer) the next
// request on a kept-alive connection. The HTTP library's read timeout only bounds each wait
// for bytes, so a client that sends a header line every few seconds would otherwise hold its
// worker for good. A watcher thread shuts down the socket of a connection past its deadline,
// which ends the worker's read at once. Connections are known by their SSL object: the
// handshake registers it, and its release (before the socket is closed) forgets it.
class ClientDeadlines {
 public:
  ClientDeadlines(SSL_CTX* ctx, std::chrono::seconds allowance) : allowance_(allowance) {
    SSL_CTX_set_ex_data(ctx, ContextIndex(), this);
    SSL_CTX_set_info_callback(ctx, &OnHandshake);
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
    watcher_ = std::thread([this] { Watch(); });
  }
  ~ClientDeadlines() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    watcher_.join();
  }
  ClientDeadlines(const ClientDeadlines&) = delete;
  ClientDeadlines& operator=(const ClientDeadlines&) = delete;

  // EndNow ends the connection of |ssl| (after its answer has been written).
  void EndNow(const SSL* ssl) {
    if (ssl == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex_);
    ::shutdown(SSL_get_fd(ssl), SHUT_RDWR);
    connections_.erase(ssl);
  }

  // Restart gives the connection of |ssl| a new allowance from now.
  void Restart(const SSL* ssl) {
    if (ssl == nullptr) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      connections_[ssl] = Connection{SSL_get_fd(ssl), Clock::now() + allowance_};
    }
    wake_.notify_all();
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Connection {
    int fd = -1;
    Clock::time_point deadline;
  };

  static int ContextIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
  }
  static int ConnectionIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, &OnRelease);
    return index;
  }

  static void OnHandshake(const SSL* ssl, int where, int) {
    if ((where & SSL_CB_HANDSHAKE_START) == 0 || SSL_get_ex_data(ssl, ConnectionIndex())) return;
    auto* self =
        static_cast<ClientDeadlines*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), ContextIndex()));
    if (self == nullptr) return;
    SSL_set_ex_data(const_cast<SSL*>(ssl), ConnectionIndex(), self);
    self->Restart(ssl);
  }

  static void OnRelease(void* parent, void* self, CRYPTO_EX_DATA*, int, long, void*) {
    if (self != nullptr) static_cast<ClientDeadlines*>(self)->Forget(static_cast<SSL*>(parent));
  }

  void Forget(const SSL* ssl) {
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.erase(ssl);
  }

  void Watch() {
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

  const std::chrono::seconds allowance_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::map<const SSL*, Connection> connections_;
  std::thread watcher_;
};

// RequestLog writes the log's lines from every worker: each line is made whole first and written
// under a lock, so lines of concurrent requests never interleave.
class RequestLog {
 public:
  explicit RequestLog(std::ostream& log) : log_(log) {}

  void Write(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    log_ << line << std::flush;
  }

 private:
  std::ostream& log_;
  std::mutex mutex_;
};

std::string RequestLine(const httplib::Request& request, const httplib::Response& response) {
  return LogSafe(request.method) + " " + LogSafe(request.path) + " " +
         std::to_string(response.status) + "\n";
}

// StopOnSignal waits for SIGINT or SIGTERM on its own thread and stops the server. The signals
// are blocked in every thread, so none of the server's threads is interrupted by them.
class StopOnSignal {
 public:
  explicit StopOnSignal(httplib::Server& server) : server_(server) {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    waiter_ = std::thread([this] { Wait(); });
  }

  ~StopOnSignal() {
    finished_ = true;
    pthread_kill(waiter_.native_handle(), SIGTERM);
    waiter_.join();
  }

  bool signalled() const { return signalled_; }

 private:
  void Wait() {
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

  httplib::Server& server_;
  sigset_t signals_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> signalled_{false};
  std::thread waiter_;
};

}  // namespace

std::string LogSafe(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7F && byte != '\\') {
      out.push_back(c);
    } else {
      out += "\\x";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

std::string UrlHost(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

int Serve(const DataPaths& paths, ServeOptions options, std::ostream& out, std::ostream& log) {
  signal(SIGPIPE, SIG_IGN);
  if (Status folder = PrepareDataFolder(paths); !folder) {
    log << "orv-rasim: " << folder.error() << "\n";
    return 1;
  }
  auto store = Store::Open(paths.database().string());
  if (!store) {
    log << "orv-rasim: " << store.error() << "\n";
    return 1;
  }
  auto authority = LoadOrCreateAuthority(paths, !(*store)->Seeded());
  if (!authority) {
    log << "orv-rasim: " << authority.error() << "\n";
    return 1;
  }

  httplib::SSLServer server(paths.server_cert().c_str(), paths.server_key().c_str());
  if (!server.is_valid()) {
    log << "orv-rasim: cannot set up TLS with " << paths.server_cert() << "\n";
    return 1;
  }
  SSL_CTX_set_min_proto_version(server.ssl_context(), TLS1_2_VERSION);
  server.set_payload_max_length(kMaxBodyBytes);
  server.new_task_queue = [] { return new GrowingPool; };
  server.set_read_timeout(5);
  server.set_write_timeout(5);
  // TLS 1.3 sends its session tickets in a small write of their own after the handshake; with
  // Nagle's algorithm the answer then waits for the client's delayed ACK, 40 ms per request.
  server.set_tcp_nodelay(true);
  // After the stopper: its thread must be made with the stop signals blocked, like every other.
  StopOnSignal stopper(server);
  ClientDeadlines deadlines(server.ssl_context(), options.client_timeout);
  // Headers in: the allowance starts again for the body (and the answer's work).
  server.set_pre_routing_handler(
      [&deadlines](const httplib::Request& request, httplib::Response& response) {
        deadlines.Restart(request.ssl);
        // The HTTP library would read a chunked body of another method whole, or take it for the
        // next request: refused, and the connection ends after the answer.
        if (request.has_header("Transfer-Encoding") && !MayHaveBody(request.method)) {
          response.status = 400;
          return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
      });
  RequestLog request_log(log);
  server.set_logger([&request_log, &deadlines](const httplib::Request& request,
                                               const httplib::Response& response) {
    request_log.Write(RequestLine(request, response));
    if (response.status == 400 || response.status == 413) {
      // The rest of a refused or unreadable request must not be read as the next one.
      deadlines.EndNow(request.ssl);
    } else {
      deadlines.Restart(request.ssl);  // answered: the allowance for the next request begins
    }
  });

  int port = options.port;
  if (port == 0) {
    port = server.bind_to_any_port(options.host);
  } else if (!server.bind_to_port(options.host, port)) {
    port = -1;
  }
  if (port <= 0) {
    log << "orv-rasim: cannot listen on " << UrlHost(options.host) << ":" << options.port << "\n";
    return 1;
  }

  std::string public_host = options.host;
  if (public_host == "0.0.0.0") public_host = "127.0.0.1";
  if (public_host == "::") public_host = "::1";
  const std::string base = "https://" + UrlHost(public_host) + ":" + std::to_string(port);
  options.settings.faq_url = base + kFaqPath;
  RaService service(**store, *authority, options.settings);
  if (!(*store)->Seeded()) {
    if (Status seeded = SeedDemo(service, **store, *authority, paths, options.demo_password);
        !seeded) {
      log << "orv-rasim: cannot seed the demo accounts: " << seeded.error() << "\n";
      return 1;
    }
  }
  InstallRoutes(server, service);

  out << "listening on https://" << UrlHost(options.host) << ":" << port << std::endl;
  bool served = server.listen_after_bind();
  if (stopper.signalled()) {
    log << "orv-rasim: stopped\n";
    return 0;
  }
  return served ? 0 : 1;
}

}  // namespace orv::rasim
