// SPDX-License-Identifier: Apache-2.0
#include "rasim/server.h"

#include <httplib.h>
#include <openssl/ssl.h>
#include <signal.h>

#include "rasim/client_deadlines.h"
#include "rasim/data_folder.h"
#include "rasim/demo.h"
#include "rasim/pages.h"
#include "rasim/request_log.h"
#include "rasim/routes.h"
#include "rasim/stop_on_signal.h"
#include "rasim/worker_pool.h"

namespace orv::rasim {

std::string UrlHost(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

int Serve(const DataPaths& paths, ServeOptions options, std::ostream& out, std::ostream& log) {
  signal(SIGPIPE, SIG_IGN);
  auto folder = OpenDataFolder(paths, true);
  if (!folder) {
    log << "orv-rasim: " << folder.error() << "\n";
    return 1;
  }
  Store& store = *folder->store;
  const Authority& authority = *folder->authority;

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
  server.set_pre_routing_handler([&deadlines](const httplib::Request& request,
                                              httplib::Response& response) {
    deadlines.Restart(request.ssl);
    // A refused body ends the connection after the answer (see the logger).
    return RefuseStrayChunkedBody(request, response) ? httplib::Server::HandlerResponse::Handled
                                                     : httplib::Server::HandlerResponse::Unhandled;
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
  RaService service(store, authority, options.settings);
  if (!store.Seeded()) {
    if (Status seeded = SeedDemo(service, store, authority, paths, options.demo_password);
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
