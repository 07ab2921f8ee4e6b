// SPDX-License-Identifier: Apache-2.0
// The HTTPS front of the service: opens the data folder, binds, prints the listening line and
// serves until SIGINT or SIGTERM.
#ifndef ORV_RASIM_SERVER_H
#define ORV_RASIM_SERVER_H

#include <chrono>
#include <ostream>
#include <string>

#include "rasim/ca.h"
#include "rasim/service.h"

namespace orv::rasim {

struct ServeOptions {
  std::string host = "127.0.0.1";
  int port = 8443;
  ServiceSettings settings;
  std::string demo_password = "demo1234";  // used once, when the demo accounts are seeded
  // How long a client may take to send a request (handshake and headers, then the body).
  std::chrono::seconds client_timeout{10};
};

// Serve runs until a stop signal and returns the process exit status. It writes
// "listening on https://HOST:PORT" as the first line of |out| once connections are accepted,
// and diagnostics to |log|.
int Serve(const DataPaths& paths, ServeOptions options, std::ostream& out, std::ostream& log);

// UrlHost writes |host| for use in a URL (IPv6 addresses in brackets).
std::string UrlHost(const std::string& host);

}  // namespace orv::rasim

#endif  // ORV_RASIM_SERVER_H
