// SPDX-License-Identifier: Apache-2.0
#include "rasim/command_line.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "orv/version.h"
#include "rasim/usage_text.h"

namespace orv::rasim {
namespace {

// Builds the CLI11 parser for the commands of orv-rasim, runs it over the arguments and ends with
// either a filled CommandLine or an exit status. ReadCommandLine drives this: BuildParser defines
// the program and its commands, Chosen walks the command words that were parsed, and Take copies
// the options and positionals of the last one into an Arguments. Values stay text here; their
// formats and ranges are not checked. When parsing fails, Explained picks the message and
// UsageHint the lines after it, while help and version texts go out through Print.
constexpr std::size_t kHelpWidth = 80;

// HelpFormatter prints the help of a command with its usage line first, as the program's own
// help does, and the program's help as kUsage has it.
class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter() {
    label("Positionals", "Arguments");
    label("SUBCOMMAND", "ACTION");
    label("REQUIRED", "(required)");
    // Names get 30 columns, which leaves 50 of the 80 in kHelpWidth for the text beside them.
    column_width(30);
  }

  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override {
    if (app->get_parent() == nullptr) return kUsage;
    // Every command needs the data folder, which the parser keeps with the program.
    name.insert(std::string("orv-rasim").size(), " --data DIR");
    return make_usage(app, name) + "\n" + make_description(app) + make_positionals(app) +
           make_groups(app, mode) + make_subcommands(app, mode) + "\n" + make_footer(app);
  }

  // An option's help goes beside its name, wrapped to the width of the program's help.
  std::string make_option(const CLI::Option* option, bool is_positional) const override {
    std::string row = "  " + make_option_name(option, is_positional) + make_option_opts(option);
    std::istringstream words(make_option_desc(option));
    std::string word;
    std::string line;
    std::string out;
    // A name must leave two blanks before column 30: one of 28 characters, indent included, shares
    // its line with the text, while one of 29 gets a line of its own. The first flush empties row,
    // so later lines start with 30 blanks instead of the name.
    auto flush = [&] {
      if (row.size() + 2 > get_column_width()) {
        out += row + "\n";
        row.clear();
      }
      out += row + std::string(get_column_width() - row.size(), ' ') + line + "\n";
      row.clear();
      line.clear();
    };
    while (words >> word) {
      // With 44 characters in line, a word of 5 still fits (30 + 44 + 1 + 5 = 80) and a word of 6
      // wraps. An empty line takes its first word whatever the length, so an overlong word sticks
      // out instead of leaving a blank line before it.
      if (!line.empty() && get_column_width() + line.size() + 1 + word.size() > kHelpWidth) {
        flush();
      }
      line += (line.empty() ? "" : " ") + word;
    }
    // Writes the last line of text, or the name alone when the option has no text.
    flush();
    return out;
  }
};

const char* const kCommandFooter =
    "Every command needs --data DIR, before or after the command. Password sources\n"
    "(SRC): env:NAME, file:PATH (first line), stdin (one line). See 'orv-rasim --help'.\n";

CLI::Option* Flag(CLI::App& app, const std::string& name, const std::string& help) {
  // "--flag=yes" and a flag given twice are mistakes, not ways to say it.
  return app.add_flag(name, help)
      ->disable_flag_override()
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

CLI::Option* Valued(CLI::App& app, const std::string& name, const std::string& value,
                    const std::string& help) {
  // The type name is just the placeholder shown in the help; it puts no check on the value.
  return app.add_option(name, help)->type_name(value);
}

// The parser owns the new command, so the returned reference holds as long as |app| lives.
CLI::App& Command(CLI::App& app, const std::string& name, const std::string& help) {
  CLI::App* command = app.add_subcommand(name, help);
  command->group("Commands");
  command->footer(kCommandFooter);
  return *command;
}

CLI::App& Action(CLI::App& command, const std::string& name, const std::string& help) {
  CLI::App* action = command.add_subcommand(name, help);
  action->group("Actions");
  action->footer(kCommandFooter);
  return *action;
}

// Unlike the other commands, serve takes no action word, and none of its options is required. The
// defaults appear here as help text only: an option that was not given is missing from the
// Arguments, and the code that runs the command has to supply the value.
void AddServe(CLI::App& app) {
  CLI::App& serve = Command(app, "serve", "Serve HTTPS until SIGINT or SIGTERM.");
  Valued(serve, "--listen", "HOST:PORT",
         "the address to serve (default 127.0.0.1:8443; port 0 picks a free port)");
  Valued(serve, "--issue-delay", "SECONDS",
         "a new certificate can be fetched only SECONDS after its application (default 0)");
  Valued(serve, "--validity-days", "N", "validity of issued certificates, 1 to 3650 (default 365)");
  Valued(serve, "--tool-version", "TEXT",
         std::string("the version the version information names (default ") + ORV_VERSION + ")");
  Valued(serve, "--demo-pass", "SRC",
         "password of the demo accounts and PFX files, used when they are seeded on first start "
         "(default demo1234)");
  Flag(serve, "--no-login-check", "accept account operations without a login session (not safe)");
  Valued(serve, "--login-lockout", "SECONDS",
         "after 5 failed logins in a row an account refuses logins for SECONDS (default 60; 0 "
         "turns it off)");
  Valued(serve, "--client-timeout", "SECONDS",
         "time a client has for the handshake and headers of a request, and again for its body "
         "(default 10)");
}

void AddAccount(CLI::App& app) {
  CLI::App& account = Command(app, "account", "Add, list, open, close and change accounts.");
  // Exactly one action must follow, which is why Chosen can take the first parsed subcommand at
  // each level.
  account.require_subcommand(1);
  CLI::App& add =
      Action(account, "add", "Add an account (letters and digits, stored in upper case).");
  // A name without dashes declares a positional. Commands find positionals by index, in the order
  // they are declared here.
  add.add_option("ACCOUNT", "the account")->required();
  Valued(add, "--pass", "SRC", "the account's password")->required();
  Flag(add, "--not-opened", "leave its certificate service closed");
  Action(account, "list", "List the accounts.");
  Action(account, "open", "Open the certificate service of an account.")
      .add_option("ACCOUNT", "the account")
      ->required();
  Action(account, "close", "Close the certificate service of an account.")
      .add_option("ACCOUNT", "the account")
      ->required();
  CLI::App& passwd = Action(account, "passwd", "Set a new password.");
  passwd.add_option("ACCOUNT", "the account")->required();
  Valued(passwd, "--pass", "SRC", "the new password")->required();
}

void AddCert(CLI::App& app) {
  CLI::App& cert = Command(app, "cert", "Change what the service says of a certificate.");
  cert.require_subcommand(1);
  Action(cert, "list", "List the account's certificates with their status.")
      .add_option("ACCOUNT", "the account")
      ->required();
  CLI::App& expire = Action(
      cert, "expire", "Sign the certificate again (same serial and key) to end N days from now.");
  expire.add_option("APPLYID", "the certificate's apply id")->required();
  Valued(expire, "--days-left", "N", "negative for expired, 0 to 30 for about to expire")
      ->required();
  // These three actions take the same single argument and differ in name and help alone.
  for (const auto& [name, help] :
       {std::pair{"ready", "Make a certificate that waits for its delay fetchable now."},
        std::pair{"revoke", "Revoke the certificate (status 20)."},
        std::pair{"restore", "Undo a revocation."}}) {
    Action(cert, name, help).add_option("APPLYID", "the certificate's apply id")->required();
  }
  CLI::App& status = Action(cert, "status", "Report CODE as the certificate's status.");
  status.add_option("APPLYID", "the certificate's apply id")->required();
  // Declared after APPLYID, so CODE is the second entry of positionals().
  status.add_option("CODE", "the status code (for example 12), or auto for the computed one")
      ->required();
}

void AddMobile(CLI::App& app) {
  CLI::App& mobile = Command(app, "mobile", "Add mobile-app certificates.");
  mobile.require_subcommand(1);
  CLI::App& add = Action(mobile, "add", "Add a mobile-app certificate to an account.");
  add.add_option("ACCOUNT", "the account")->required();
  Valued(add, "--device", "CODE", "the device: IP, IA, AP, AA, WP, TV, ...")->required();
  Valued(add, "--days-left", "N", "days until it ends (default 365)");
}

void AddFault(CLI::App& app) {
  CLI::App& fault = Command(app, "fault", "Make operations fail on purpose.");
  fault.require_subcommand(1);
  CLI::App& set = Action(fault, "set", "Answer OPERATION with \"CODE<TAB>TEXT\".");
  set.add_option("OPERATION",
                 "login, opencertstatus, querycert, applycert, renewcert, fetchcert, upload or "
                 "version (for version the text replaces the whole reply)")
      ->required();
  set.add_option("CODE", "the result code")->required();
  Valued(set, "--message", "TEXT", "the text of the answer");
  Valued(set, "--times", "N", "answer so N times (default until cleared)");
  // Not required: without an OPERATION the positionals are empty, which stands for all faults.
  Action(fault, "clear", "Remove one or all faults.")
      .add_option("OPERATION", "the operation whose fault goes (default all)");
  Action(fault, "list", "List the faults.");
}

// The settings come before the Add calls because a CLI11 subcommand copies the formatter, the help
// flag and the fallthrough setting from its parent when it is created. Set afterwards, they would
// not reach the commands. |data| is bound by reference and is written during parsing, so it must
// still exist then.
void BuildParser(CLI::App& app, std::string& data) {
  app.formatter(std::make_shared<HelpFormatter>());
  app.set_help_flag("-h,--help", "print this help and exit");
  app.set_version_flag("--version", std::string("orv-rasim ") + ORV_VERSION);
  app.require_subcommand(1);
  // Options of the program are also taken after the command words: --data.
  app.fallthrough();
  // CLI11 acts on help and version flags before it checks required options, so "orv-rasim --help"
  // works without --data.
  app.add_option("--data", data, "the data folder")->type_name("DIR")->required();
  AddServe(app);
  AddAccount(app);
  AddCert(app);
  AddMobile(app);
  AddFault(app);
}

// Chosen lists the command words the parser got to, also when it stopped at an error.
std::vector<const CLI::App*> Chosen(const CLI::App& app) {
  std::vector<const CLI::App*> chosen;
  // Called without a filter, get_subcommands gives the subcommands that were parsed, not those
  // defined. For "account add X" the walk collects account, then add, and stops because add has
  // none below it.
  for (const CLI::App* at = &app; !at->get_subcommands().empty();) {
    at = at->get_subcommands().front();
    chosen.push_back(at);
  }
  return chosen;
}

std::string Words(const std::vector<const CLI::App*>& chosen) {
  std::string words;
  for (const CLI::App* app : chosen) words += (words.empty() ? "" : " ") + app->get_name();
  return words;
}

// Reads the options of the innermost command. --data belongs to the program, so it is not among
// them.
Arguments Take(const CLI::App& given, const std::string& action) {
  std::map<std::string, std::string> options;
  std::vector<std::string> positionals;
  for (const CLI::Option* option : given.get_options()) {
    // Skipping options that were not given lets Arguments::Has tell an absent option from one
    // given an empty value.
    if (option->count() == 0 || option == given.get_help_ptr()) continue;
    if (option->get_positional()) {
      // get_options follows the order of declaration, and so do the positionals: "cert status ID
      // 12" gives ID, then 12.
      positionals.push_back(option->results().front());
    } else {
      // The key keeps its dashes, as in "--pass", and commands must look it up in that form.
      options[option->get_name()] = option->get_type_size() == 0 ? "" : option->results().front();
    }
  }
  return Arguments(action, std::move(options), std::move(positionals));
}

int Print(std::ostream& out, std::ostream& err, const std::string& text) {
  // The flush brings a write error to light while the exit status can still report it; left in the
  // buffer, the text could be lost after a return of 0.
  out << text << std::flush;
  if (out) return 0;
  err << "orv-rasim: cannot write standard output: " << std::strerror(errno) << "\n";
  return 1;
}

// Explained says what is wrong in words of orv-rasim where CLI11 speaks of subcommands.
std::string Explained(const CLI::ParseError& error, const CLI::App& app,
                      const std::vector<std::string>& args,
                      const std::vector<const CLI::App*>& chosen) {
  if (args.empty()) return "--data DIR and a command are required";
  if (chosen.empty()) {
    // A RequiredError at this point may be about --data or about the command, so the arguments are
    // searched for the likelier mistake. Other errors keep the parser's own text.
    if (dynamic_cast<const CLI::RequiredError*>(&error) == nullptr) return error.what();
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (args[i] == "--data") {
        // Steps over the folder, which would otherwise pass for a command: with "--data d serv"
        // the search goes from --data past d and reports serv. The form "--data=d" starts with a
        // dash and is skipped by the next test.
        ++i;
      } else if (args[i].rfind('-', 0) != 0) {
        return "unknown command '" + args[i] + "'";
      }
    }
    return "a command is required (serve, account, cert, mobile or fault)";
  }
  // An argument nothing took says more than the options missing because of it.
  const std::vector<std::string> unexpected = app.remaining(true);
  // An empty filter asks for the subcommands that are defined, parsed or not. If the last chosen
  // word has some, the command line stopped before a valid action.
  const std::vector<const CLI::App*> actions = chosen.back()->get_subcommands({});
  if (!actions.empty()) {
    std::string names;
    for (const CLI::App* action : actions)
      names += (names.empty() ? "" : ", ") + action->get_name();
    // For "account lst" this names lst and lists the actions of account. A leftover that starts
    // with a dash is an option, not a mistyped action, and leads to the general message below.
    if (!unexpected.empty() && unexpected.front().rfind('-', 0) != 0) {
      return "unknown action '" + unexpected.front() + "' of " + Words(chosen) + " (" + names + ")";
    }
    return Words(chosen) + " needs one of its actions: " + names;
  }
  if (!unexpected.empty()) return "unexpected argument '" + unexpected.front() + "'";
  return error.what();
}

}  // namespace

// For "account add" the second line points to "orv-rasim account add --help". An empty command
// gives COMMAND as a placeholder and points to the help of the program.
std::string UsageHint(const std::string& command) {
  const std::string words = command.empty() ? "COMMAND" : command;
  return "Usage: orv-rasim --data DIR " + words + " [OPTIONS]\nTry 'orv-rasim " +
         (command.empty() ? "" : command + " ") + "--help' for more information.\n";
}

int ReadCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    CommandLine& line) {
  CLI::App app("", "orv-rasim");
  std::string data;
  // CLI11 reads the arguments from the back.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  // The order of the handlers matters: in CLI11 the help and version requests are themselves
  // ParseErrors, and ParseError is an Error. A broader handler placed first would report a request
  // for help as a usage error with status 2.
  try {
    BuildParser(app, data);
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // help() passes on to the subcommand that was parsed, so "cert list --help" prints the help of
    // that action.
    return Print(out, err, app.help());
  } catch (const CLI::CallForVersion& version) {
    return Print(out, err, std::string(version.what()) + "\n");
  } catch (const CLI::ParseError& error) {
    // The parser keeps the words it accepted before the error, so the hint can name the command
    // they belong to.
    const std::vector<const CLI::App*> chosen = Chosen(app);
    err << "orv-rasim: " << Explained(error, app, args, chosen) << "\n" << UsageHint(Words(chosen));
    return 2;
  } catch (const CLI::Error& error) {
    // The parser's own definition does not fit together: a fault of this program.
    err << "orv-rasim: " << error.what() << "\n";
    return 1;
  }
  const std::vector<const CLI::App*> chosen = Chosen(app);
  line.data = data;
  // A parse that succeeded has a command, since BuildParser requires one, so front() and back()
  // are valid. |line| is written from here on and stays untouched on the earlier returns.
  line.command = chosen.front()->get_name();
  // With a single word, as for serve, that command holds the options itself and the action is
  // empty.
  line.arguments = Take(*chosen.back(), chosen.size() > 1 ? chosen.back()->get_name() : "");
  return kReadCommandLine;
}

}  // namespace orv::rasim
