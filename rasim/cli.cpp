// SPDX-License-Identifier: Apache-2.0
#include "cli.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>

#include "ca.h"
#include "command_line.h"
#include "demo.h"
#include "records.h"
#include "server.h"
#include "service.h"
#include "store.h"

namespace orv::rasim {
namespace {

constexpr int64_t kDay = 86400;

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

std::optional<int64_t> ParseInteger(const std::string& text, int64_t low, int64_t high) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  size_t start = text[0] == '-' ? 1 : 0;
  if (start == text.size()) return std::nullopt;
  for (size_t i = start; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  }
  int64_t value = std::stoll(text);
  if (value < low || value > high) return std::nullopt;
  return value;
}

bool ParseListen(const std::string& text, std::string& host, int& port) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  auto number = ParseInteger(text.substr(colon + 1), 0, 65535);
  if (!number) return false;
  port = static_cast<int>(*number);
  return true;
}

struct Context {
  DataPaths paths;
  std::istream& in;
  std::ostream& out;
  std::ostream& err;

  std::string command;  // the command words, for the pointer to their help

  int Usage(const std::string& message) {
    err << "orv-rasim: " << message << "\n" << UsageHint(command);
    return 2;
  }
  int Fail(const std::string& message) {
    err << "orv-rasim: " << message << "\n";
    return 1;
  }
};

// OpenState opens the data folder for an admin command: the database always, the CAs when
// |need_authority| (creating them if the folder is new, as serve would).
struct State {
  std::unique_ptr<Store> store;
  std::optional<Authority> authority;
};

std::optional<State> OpenState(Context& context, bool need_authority) {
  if (Status folder = PrepareDataFolder(context.paths); !folder) {
    context.Fail(folder.error());
    return std::nullopt;
  }
  State state;
  auto store = Store::Open(context.paths.database().string());
  if (!store) {
    context.Fail(store.error());
    return std::nullopt;
  }
  state.store = std::move(*store);
  if (need_authority) {
    auto authority = LoadOrCreateAuthority(context.paths, !state.store->Seeded());
    if (!authority) {
      context.Fail(authority.error());
      return std::nullopt;
    }
    state.authority = std::move(*authority);
  }
  return state;
}

int RunServe(Context& context, const Arguments& parsed) {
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

int RunAccount(Context& context, const Arguments& parsed) {
  const std::string& action = parsed.action();
  const auto& names = parsed.positionals();
  if (action == "list") {
    auto state = OpenState(context, false);
    if (!state) return 1;
    for (const AccountRow& row : state->store->Accounts()) {
      size_t certificates = state->store->CertificatesOf(row.account).size();
      context.out << row.account << "\t" << (row.opened ? "opened" : "not-opened") << "\t"
                  << certificates << " certificate(s)\n";
    }
    return 0;
  }
  if (names.size() != 1) return context.Usage("account " + action + " needs one ACCOUNT");
  auto account = NormalizeAccount(names[0]);
  if (!account) return context.Usage("an account is 1 to 32 letters and digits");
  if (action == "add" || action == "passwd") {
    if (!parsed.Has("--pass")) return context.Usage("account " + action + " needs --pass SRC");
    std::string password;
    std::string error;
    if (!ReadPasswordSource(parsed.Get("--pass"), context.in, password, error)) {
      return context.Usage(error);
    }
    PasswordHash hash = HashPassword(password);
    if (hash.hash.empty()) return context.Fail("cannot hash the password");
    auto state = OpenState(context, false);
    if (!state) return 1;
    Status done = action == "add"
                      ? state->store->AddAccount(*account, hash, !parsed.Has("--not-opened"))
                      : state->store->SetPassword(*account, hash);
    if (!done) {
      return context.Fail(action == "add" ? "cannot add " + *account + " (does it exist already?)"
                                          : done.error());
    }
    context.out << (action == "add" ? "added " : "password set for ") << *account << "\n";
    return 0;
  }
  if (action == "open" || action == "close") {
    auto state = OpenState(context, false);
    if (!state) return 1;
    if (Status done = state->store->SetOpened(*account, action == "open"); !done) {
      return context.Fail(done.error());
    }
    context.out << *account << (action == "open" ? " opened\n" : " closed\n");
    return 0;
  }
  return context.Usage("unknown account command " + action);
}

void PrintCertificate(std::ostream& out, const CertRow& row, int64_t now) {
  out << row.apply_id << "\t" << (row.kind == CertKind::kMobile ? "mobile" : "account") << "\t"
      << StatusCode(row, now) << "\t" << row.serial << "\t" << row.cn << "\t"
      << LocalTimeText(row.not_before) << "\t" << LocalTimeText(row.not_after) << "\n";
}

int RunCert(Context& context, const Arguments& parsed) {
  const std::string& action = parsed.action();
  const auto& names = parsed.positionals();
  bool needs_authority = action == "expire";
  if (action == "list") {
    if (names.size() != 1) return context.Usage("cert list needs one ACCOUNT");
    auto account = NormalizeAccount(names[0]);
    if (!account) return context.Usage("an account is 1 to 32 letters and digits");
    auto state = OpenState(context, false);
    if (!state) return 1;
    for (const CertRow& row : state->store->CertificatesOf(*account)) {
      PrintCertificate(context.out, row, Now());
    }
    return 0;
  }
  size_t expected = action == "status" ? 2 : 1;
  if (names.size() != expected) return context.Usage("cert " + action + ": wrong arguments");
  auto state = OpenState(context, needs_authority);
  if (!state) return 1;
  auto row = state->store->CertificateByApplyId(names[0]);
  if (!row) return context.Fail("no certificate " + names[0]);
  Status done = Success();
  if (action == "expire") {
    auto days = ParseInteger(parsed.Get("--days-left"), -3650, 3650);
    if (!days) return context.Usage("cert expire needs --days-left N");
    int64_t not_after = Now() + *days * kDay;
    done = ResignWithValidity(*state->store, *state->authority, *row,
                              std::min(row->not_before, not_after - kDay), not_after);
  } else if (action == "ready") {
    done = state->store->SetReadyAt(row->apply_id, std::min(row->ready_at, Now()));
  } else if (action == "revoke" || action == "restore") {
    done = state->store->SetRevoked(row->apply_id, action == "revoke");
  } else if (action == "status") {
    std::optional<int> status;
    if (names[1] != "auto") {
      auto code = ParseInteger(names[1], 0, 999999);
      if (!code) return context.Usage("cert status needs a CODE or auto");
      status = static_cast<int>(*code);
    }
    done = state->store->SetForcedStatus(row->apply_id, status);
  } else {
    return context.Usage("unknown cert command " + action);
  }
  if (!done) return context.Fail(done.error());
  PrintCertificate(context.out, *state->store->CertificateByApplyId(row->apply_id), Now());
  return 0;
}

int RunMobile(Context& context, const Arguments& parsed) {
  if (parsed.action() != "add" || parsed.positionals().size() != 1) {
    return context.Usage("mobile add ACCOUNT --device CODE [--days-left N]");
  }
  auto account = NormalizeAccount(parsed.positionals()[0]);
  auto device = NormalizeAccount(parsed.Get("--device"));
  if (!account || !device || device->size() > 8) {
    return context.Usage("mobile add needs an ACCOUNT and a --device CODE of letters");
  }
  int64_t days = 365;
  if (parsed.Has("--days-left")) {
    auto parsed_days = ParseInteger(parsed.Get("--days-left"), -3650, 3650);
    if (!parsed_days) return context.Usage("--days-left needs a number of days");
    days = *parsed_days;
  }
  auto state = OpenState(context, true);
  if (!state) return 1;
  if (!state->store->FindAccount(*account)) return context.Fail("no account " + *account);
  int64_t now = Now();
  int64_t not_after = now + days * kDay;
  PkeyPtr key;
  auto row = IssueWithValidity(*state->store, *state->authority, *account, CertKind::kMobile,
                               NextMobileCommonName(*state->store, *account, *device),
                               std::min(now, not_after - 365 * kDay), not_after, now, key);
  if (!row) return context.Fail(row.error());
  PrintCertificate(context.out, *row, now);
  return 0;
}

int RunFault(Context& context, const Arguments& parsed) {
  const std::string& action = parsed.action();
  const auto& names = parsed.positionals();
  static const std::vector<std::string> kOperations = {"login",     "opencertstatus", "querycert",
                                                       "applycert", "renewcert",      "fetchcert",
                                                       "upload",    "version"};
  auto known = [](const std::string& name) {
    return std::find(kOperations.begin(), kOperations.end(), name) != kOperations.end();
  };
  auto state = OpenState(context, false);
  if (!state) return 1;
  if (action == "list") {
    for (const FaultRow& fault : state->store->Faults()) {
      context.out << fault.operation << "\t" << fault.code << "\t" << fault.message << "\t"
                  << (fault.remaining < 0 ? std::string("until cleared")
                                          : std::to_string(fault.remaining) + " left")
                  << "\n";
    }
    return 0;
  }
  if (action == "clear") {
    if (names.size() > 1 || (names.size() == 1 && !known(names[0]))) {
      return context.Usage("fault clear [OPERATION]");
    }
    Status done = state->store->ClearFaults(names.empty() ? "" : names[0]);
    return done ? 0 : context.Fail(done.error());
  }
  if (action == "set") {
    if (names.size() != 2 || !known(names[0])) return context.Usage("fault set OPERATION CODE");
    auto code = ParseInteger(names[1], -999999, 999999);
    if (!code) return context.Usage("fault set needs a numeric CODE");
    int64_t times = -1;
    if (parsed.Has("--times")) {
      auto parsed_times = ParseInteger(parsed.Get("--times"), 1, 1000000);
      if (!parsed_times) return context.Usage("--times needs a positive number");
      times = *parsed_times;
    }
    std::string message = parsed.Has("--message") ? parsed.Get("--message") : "模擬錯誤";
    for (char& c : message) {
      if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    Status done =
        state->store->SetFault(FaultRow{names[0], static_cast<int>(*code), message, times});
    return done ? 0 : context.Fail(done.error());
  }
  return context.Usage("unknown fault command " + action);
}

}  // namespace

namespace {

// EchoOff turns the terminal's echo off while a password is typed on standard input, when that
// is a terminal, and puts the old settings back when it ends.
class EchoOff {
 public:
  explicit EchoOff(const std::istream& in) {
    if (&in != &std::cin || ::isatty(STDIN_FILENO) != 1 || ::tcgetattr(STDIN_FILENO, &old_) != 0) {
      return;
    }
    termios quiet = old_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  termios old_{};
  bool active_ = false;
};

}  // namespace

bool ReadPasswordSource(const std::string& source, std::istream& in, std::string& password,
                        std::string& error) {
  constexpr size_t kMaxPassword = 1024;
  std::string value;
  if (source.rfind("env:", 0) == 0) {
    const char* text = std::getenv(source.substr(4).c_str());
    if (source.size() == 4 || !text) {
      error = "the environment variable " + source.substr(4) + " is not set";
      return false;
    }
    value = text;
  } else if (source.rfind("file:", 0) == 0) {
    std::ifstream file(source.substr(5));
    if (!file) {
      error = "cannot read the password file " + source.substr(5);
      return false;
    }
    std::getline(file, value);
  } else if (source == "stdin") {
    const EchoOff quiet(in);
    std::getline(in, value);
  } else {
    error = "a password source is env:NAME, file:PATH or stdin";
    return false;
  }
  if (!value.empty() && value.back() == '\r') value.pop_back();
  if (value.empty() || value.size() > kMaxPassword) {
    error = "the password is empty or longer than 1024 bytes";
    return false;
  }
  password = std::move(value);
  return true;
}

int RunCommandLine(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                   std::ostream& err) {
  CommandLine line;
  if (const int done = ReadCommandLine(args, out, err, line); done != kReadCommandLine) {
    return done;
  }
  const std::string& action = line.arguments.action();
  Context context{DataPaths{line.data}, in, out, err,
                  action.empty() ? line.command : line.command + " " + action};
  if (line.command == "serve") return RunServe(context, line.arguments);
  if (line.command == "account") return RunAccount(context, line.arguments);
  if (line.command == "cert") return RunCert(context, line.arguments);
  if (line.command == "mobile") return RunMobile(context, line.arguments);
  return RunFault(context, line.arguments);
}

}  // namespace orv::rasim
