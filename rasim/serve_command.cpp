// SPDX-License-Identifier: Apache-2.0
// orv-rasim serve: the service's settings from the command line, then the server.
#include <chrono>
#include <string>

#include "rasim/commands.h"
#include "rasim/password_source.h"
#include "rasim/server.h"

namespace orv::rasim {
namespace {

// Turns the options of serve into ServeOptions and hands them to Serve. RunServe starts from the
// defaults and overwrites only what was given; the first value that does not parse ends the run
// with a usage error, before Serve opens the data folder or binds a port. ParseListen writes the
// host before it checks the port, so its outputs count only when it returns true.
bool ParseListen(const std::string& text, std::string& host, int& port) {
  // The last colon splits host from port, so [::1]:8443 gives [::1] and 8443, while :8443 has an
  // empty host and is refused.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  // Port 0 passes: Serve then binds to a free port and prints the one it got.
  auto number = ParseInteger(text.substr(colon + 1), 0, 65535);
  if (!number) return false;
  port = static_cast<int>(*number);
  return true;
}

}  // namespace

int RunServe(CommandContext& context, const Arguments& parsed) {
  ServeOptions options;
  if (parsed.Has("--listen") && !ParseListen(parsed.Get("--listen"), options.host, options.port)) {
    return context.Usage("--listen needs HOST:PORT");
  }
  if (parsed.Has("--issue-delay")) {
    auto delay = ParseInteger(parsed.Get("--issue-delay"), 0, 365 * kDay);
    if (!delay) return context.Usage("--issue-delay needs a number of seconds");
    options.settings.issue_delay_seconds = *delay;
  }
  if (parsed.Has("--validity-days")) {
    auto days = ParseInteger(parsed.Get("--validity-days"), 1, 3650);
    if (!days) return context.Usage("--validity-days needs a number from 1 to 3650");
    options.settings.validity_days = static_cast<int>(*days);
  }
  if (parsed.Has("--login-lockout")) {
    // 0 is a valid value here and means that failed logins never lock an account.
    auto lockout = ParseInteger(parsed.Get("--login-lockout"), 0, kDay);
    if (!lockout) return context.Usage("--login-lockout needs a number of seconds up to 86400");
    options.settings.login_lockout_seconds = *lockout;
  }
  if (parsed.Has("--client-timeout")) {
    auto timeout = ParseInteger(parsed.Get("--client-timeout"), 1, 600);
    if (!timeout) return context.Usage("--client-timeout needs a number of seconds from 1 to 600");
    options.client_timeout = std::chrono::seconds(*timeout);
  }
  if (parsed.Has("--tool-version")) options.settings.tool_version = parsed.Get("--tool-version");
  if (parsed.Has("--no-login-check")) options.settings.require_login = false;
  if (parsed.Has("--demo-pass")) {
    std::string error;
    if (!ReadPasswordSource(parsed.Get("--demo-pass"), context.in, options.demo_password, error)) {
      return context.Usage(error);
    }
  }
  return Serve(context.paths, options, context.out, context.err);
}

}  // namespace orv::rasim
