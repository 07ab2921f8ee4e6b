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
#include "demo.h"
#include "orv/version.h"
#include "records.h"
#include "server.h"
#include "service.h"
#include "store.h"

namespace orv::rasim {

const char* const kUsage = R"(Usage: orv-rasim --data DIR COMMAND [OPTIONS]

A local RA service that speaks the tool's protocol over HTTPS, for development,
demos and end-to-end tests. DIR holds its state: the CA keys and certificates,
ca.pem (the CA certificates a client trusts), the server certificate, the
SQLite database and the demo PFX files. It is created on first start.

Commands:
  serve [--listen HOST:PORT] [--issue-delay SECONDS] [--validity-days N]
        [--tool-version TEXT] [--demo-pass SRC] [--no-login-check]
        [--login-lockout SECONDS] [--client-timeout SECONDS]
      Serve HTTPS. The default address is 127.0.0.1:8443; port 0 picks a free
      port. Once connections are accepted the first line on standard output is
      "listening on https://HOST:PORT". SIGINT or SIGTERM stops it.
      --issue-delay SECONDS  a new certificate can be fetched only SECONDS after
                             its application (default 0); above 10 the tool's
                             fetch fails and the repair path can be shown
      --validity-days N      validity of issued certificates, 1 to 3650 days
                             (default 365; 30 or less issues certificates that
                             are about to expire)
      --tool-version TEXT    version the version information names (default
                             )" ORV_VERSION R"(; another value shows the update dialog)
      --demo-pass SRC        password of the demo accounts and demo PFX files,
                             used only when they are seeded on first start
                             (default demo1234)
      --no-login-check       accept account operations without a login session
                             (for clients that keep no cookies; not safe)
      --login-lockout SECONDS
                             after 5 failed logins in a row an account refuses
                             logins for SECONDS (default 60; 0 turns it off)
      --client-timeout SECONDS
                             time a client has for the handshake and headers
                             of a request, and again for its body (default
                             10); a slower client is disconnected

  account add ACCOUNT --pass SRC [--not-opened]
                            add an account (letters and digits, stored in upper
                            case); --not-opened leaves its certificate service
                            closed
  account list              list the accounts
  account open ACCOUNT      open the certificate service of an account
  account close ACCOUNT     close it again
  account passwd ACCOUNT --pass SRC
                            set a new password

  cert list ACCOUNT         list the account's certificates with their status
  cert expire APPLYID --days-left N
                            sign the certificate again (same serial and key)
                            to end N days from now: negative for expired,
                            0 to 30 for about to expire
  cert ready APPLYID        make a certificate that waits for its delay
                            fetchable now
  cert revoke APPLYID       revoke (status 20); cert restore APPLYID undoes it
  cert status APPLYID CODE  report CODE (for example 12) as the status; "auto"
                            goes back to the computed status

  mobile add ACCOUNT --device CODE [--days-left N]
                            add a mobile-app certificate (CODE such as IP, IA,
                            AP, AA, WP, TV; default 365 days left)

  fault set OPERATION CODE [--message TEXT] [--times N]
                            answer OPERATION with "CODE<TAB>TEXT" (N times, or
                            until cleared). OPERATION is login, opencertstatus,
                            querycert, applycert, renewcert, fetchcert, upload
                            or version (for version the text replaces the
                            whole reply)
  fault clear [OPERATION]   remove one or all faults
  fault list                list the faults

Password sources (SRC): env:NAME, file:PATH (first line), stdin (one line).
Passwords are never taken from the command line itself.

Demo accounts, seeded on first start (password demo1234 unless --demo-pass):
  A123456789  service opened, no certificate: can apply
  B123456789  service not opened, no certificate
  C123456789  certificate about to expire (20 days), three mobile certificates;
              its PFX file is DIR/demo/C123456789_ORV.pfx
  D123456789  certificate expired ten days ago; DIR/demo/D123456789_ORV.pfx
)";

namespace {

constexpr int64_t kDay = 86400;

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

// Arguments after the command words: named options with a value, flags, and positionals.
class Arguments {
 public:
  Arguments(const std::vector<std::string>& args, size_t from, std::vector<std::string> valued,
            std::vector<std::string> flags) {
    for (size_t i = from; i < args.size(); ++i) {
      const std::string& arg = args[i];
      bool is_valued = std::find(valued.begin(), valued.end(), arg) != valued.end();
      bool is_flag = std::find(flags.begin(), flags.end(), arg) != flags.end();
      if (is_valued) {
        if (i + 1 >= args.size()) {
          error_ = arg + " needs a value";
          return;
        }
        options_[arg] = args[++i];
      } else if (is_flag) {
        options_[arg] = "";
      } else if (arg.size() > 1 && arg[0] == '-' &&
                 !(arg.size() > 1 && std::isdigit(static_cast<unsigned char>(arg[1])))) {
        error_ = "unknown option " + arg;
        return;
      } else {
        positionals_.push_back(arg);
      }
    }
  }

  const std::string& error() const { return error_; }
  bool Has(const std::string& name) const { return options_.count(name) != 0; }
  std::string Get(const std::string& name) const {
    auto found = options_.find(name);
    return found == options_.end() ? std::string() : found->second;
  }
  const std::vector<std::string>& positionals() const { return positionals_; }

 private:
  std::map<std::string, std::string> options_;
  std::vector<std::string> positionals_;
  std::string error_;
};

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

  int Usage(const std::string& message) {
    err << "orv-rasim: " << message << "\nTry 'orv-rasim --help'.\n";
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

int RunServe(Context& context, const std::vector<std::string>& args) {
  Arguments parsed(args, 1,
                   {"--listen", "--issue-delay", "--validity-days", "--tool-version", "--demo-pass",
                    "--login-lockout", "--client-timeout"},
                   {"--no-login-check"});
  if (!parsed.error().empty()) return context.Usage(parsed.error());
  if (!parsed.positionals().empty()) return context.Usage("unexpected " + parsed.positionals()[0]);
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

int RunAccount(Context& context, const std::vector<std::string>& args) {
  Arguments parsed(args, 2, {"--pass"}, {"--not-opened"});
  if (!parsed.error().empty()) return context.Usage(parsed.error());
  const std::string action = args.size() > 1 ? args[1] : "";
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

int RunCert(Context& context, const std::vector<std::string>& args) {
  Arguments parsed(args, 2, {"--days-left"}, {});
  if (!parsed.error().empty()) return context.Usage(parsed.error());
  const std::string action = args.size() > 1 ? args[1] : "";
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

int RunMobile(Context& context, const std::vector<std::string>& args) {
  Arguments parsed(args, 2, {"--device", "--days-left"}, {});
  if (!parsed.error().empty()) return context.Usage(parsed.error());
  if (args.size() < 2 || args[1] != "add" || parsed.positionals().size() != 1) {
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

int RunFault(Context& context, const std::vector<std::string>& args) {
  Arguments parsed(args, 2, {"--message", "--times"}, {});
  if (!parsed.error().empty()) return context.Usage(parsed.error());
  const std::string action = args.size() > 1 ? args[1] : "";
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
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    (args.empty() ? err : out) << kUsage;
    return args.empty() ? 2 : 0;
  }
  if (args[0] != "--data" || args.size() < 3) {
    err << "orv-rasim: --data DIR and a command are required\nTry 'orv-rasim --help'.\n";
    return 2;
  }
  Context context{DataPaths{args[1]}, in, out, err};
  std::vector<std::string> rest(args.begin() + 2, args.end());
  const std::string& command = rest[0];
  if (command == "serve") return RunServe(context, rest);
  if (command == "account") return RunAccount(context, rest);
  if (command == "cert") return RunCert(context, rest);
  if (command == "mobile") return RunMobile(context, rest);
  if (command == "fault") return RunFault(context, rest);
  return context.Usage("unknown command " + command);
}

}  // namespace orv::rasim
