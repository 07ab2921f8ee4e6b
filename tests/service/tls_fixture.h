// SPDX-License-Identifier: Apache-2.0
// Throwaway TLS material made at test time with the openssl command, and a small HTTPS server on
// a free loopback port.
#ifndef ORV_TESTS_SERVICE_TLS_FIXTURE_H
#define ORV_TESTS_SERVICE_TLS_FIXTURE_H

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace orv::service::testing {

// MakeSelfSignedCertificate writes |name|.pem and |name|-key.pem into |dir| for the given
// subjectAltName list; returns false when the openssl command fails.
inline bool MakeSelfSignedCertificate(const std::filesystem::path& dir, const std::string& name,
                                      const std::string& subject_alt_names) {
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj "
      "/CN=" +
      name + " -addext subjectAltName=" + subject_alt_names + " -keyout '" +
      (dir / (name + "-key.pem")).string() + "' -out '" + (dir / (name + ".pem")).string() +
      "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// LoopbackHttpsServer serves |server| on 127.0.0.1 at a free port until it is destroyed.
class LoopbackHttpsServer {
 public:
  LoopbackHttpsServer(const std::filesystem::path& cert, const std::filesystem::path& key)
      : server_(cert.c_str(), key.c_str()) {}
  ~LoopbackHttpsServer() { Stop(); }
  LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
  LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

  httplib::SSLServer& server() { return server_; }

  // Start binds a free port and serves on a thread; returns false when the server is unusable.
  bool Start() {
    if (!server_.is_valid()) return false;
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
  }

  void Stop() {
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }

  std::string Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace orv::service::testing

#endif  // ORV_TESTS_SERVICE_TLS_FIXTURE_H
