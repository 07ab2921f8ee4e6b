// SPDX-License-Identifier: Apache-2.0
#include "command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <sstream>

#include "TQCryptoLib.h"
#include "file_io.h"
#include "orv/version.h"

namespace tqcrypt {
namespace {

// Turns tqcrypt's arguments into an Invocation, or prints help, the version or a usage error and
// hands back the exit status. One table of CommandSpec entries feeds both sides: BuildParser
// registers it with CLI11, and the help functions lay out their text from it, so CLI11's own help
// page is not printed. ReadCommandLine parses first; on success Chosen finds the command and
// action, and TakeOptions then copies the options of that choice, so the two run in this order.
// When parsing stops early, CLI11's exception selects the output, and Chosen still tells how far
// the parser got, so help and hints fit that command.
constexpr std::size_t kHelpWidth = 96;
// Help texts start at this column. OptionTable keeps at least two blanks before it, so a name with
// its value may take 20 characters after the two-blank margin; a longer one gets a line to itself.
constexpr std::size_t kOptionColumn = 24;

const char* const kIntroduction =
    "The command-line front end of the TQCryptoLib crypto library. Options may come in any order, "
    "as --name VALUE or --name=VALUE.";

// Written by hand, apart from the table: a program-wide option added in BuildParser has to be
// added here too.
const char* const kGeneralOptions = R"(Options:
  -h, --help    print this help and exit; after a command, that command's help
  --version     print the version and exit
)";

// Printed as it stands, without Wrap, so line breaks and indents are part of the text. In a raw
// string the \n of the --subject example stays a backslash and an n, which is what the user has to
// type.
const char* const kGeneralSections = R"(Subject TEXT:
  One key=value entry per line (CN, OU, O, L, ST, C, emailAddress, ...). Entries
  are separated by line feeds; the two characters \n in the argument count as a
  line feed too, so --subject 'CN=Alice\nOU=Sales\nC=TW' gives three entries.
  Commas are part of a value.

Digest NAME:
  md5, sha1, sha224, sha256, sha384 or sha512, or its number: 1 MD5, 2 SHA-1,
  3 SHA-224, 4 SHA-256, 5 SHA-384, 6 SHA-512. Both forms work for every command
  that takes --digest; the default is sha256 for requests and sha1 for sign.

Password sources (SRC); a password is never taken from the command line itself:
  env:NAME    the value of the environment variable NAME
  file:PATH   the first line of the file PATH
  stdin       the next line of standard input; when two passwords come from stdin,
              the first line is the one listed first in the command's usage above
  A line ends at a line feed; a carriage return before it is dropped.

Files:
  Files holding private keys (key files and PKCS#12 files) and decrypted data are
  created with mode 0600.

Exit status:
  0  success
  1  the library reported a failure, printed to standard error as "error CODE
     NAME" (for example "error 5071 TQ_ERR_WRONG_PASSWORD"), or a file or
     password could not be read or written; "error 5004 TQ_ERR_NO_CIPHER" with
     PKCS#12 files means that OpenSSL's legacy provider could not be loaded, and
     the next line says from where
  2  usage error
)";

// Wrap breaks |text| into lines of at most kHelpWidth columns, each starting with |indent|
// blanks.
std::string Wrap(const std::string& text, std::size_t indent) {
  // Reading word by word folds line feeds and repeated blanks in |text| into single blanks, so
  // paragraphs cannot be kept apart within one call.
  std::istringstream words(text);
  std::string word;
  std::string out;
  std::string line;
  while (words >> word) {
    // The 1 is the blank before the word. With indent 24 and a line of 60 characters, an 11-letter
    // word still fits (24+60+1+11 = 96) and a 12-letter one starts a new line. A word too long for
    // any line stands alone and runs over, since an empty line is not flushed.
    if (!line.empty() && indent + line.size() + 1 + word.size() > kHelpWidth) {
      out += std::string(indent, ' ') + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
  return out;
}

// Each option brings its own leading blank, so the result is appended directly to a command or
// action name. An empty |value| marks a flag: a required option reads " --in FILE", an optional
// flag " [--detached]".
std::string Synopsis(const std::vector<OptionSpec>& options) {
  std::string text;
  for (const OptionSpec& option : options) {
    std::string part = "--" + option.name + (option.value.empty() ? "" : " " + option.value);
    text += " " + (option.required ? part : "[" + part + "]");
  }
  return text;
}

// OptionTable lists each option with its help beside it, and the help option last.
std::string OptionTable(const std::vector<OptionSpec>& options) {
  std::string out = "Options:\n";
  auto row = [&out](const std::string& name, const std::string& help) {
    std::string first = "  " + name;
    const std::string text = Wrap(help, kOptionColumn);
    if (first.size() + 2 > kOptionColumn) {
      out += first + "\n" + text;
    } else {
      // The wrapped text begins with 24 blanks; cutting as many characters as |first| holds puts
      // the help in the same column on every row. "  --in FILE" has 11 characters, so 13 blanks
      // remain before its help.
      out += first + text.substr(first.size());
    }
  };
  for (const OptionSpec& option : options) {
    row("--" + option.name + (option.value.empty() ? "" : " " + option.value),
        option.help + (option.required ? "" : " (optional)"));
  }
  row("-h, --help", "print this help and exit");
  return out;
}

// Compares the rendered usage text, so name, value word, required state and order all count, while
// a different help text does not.
bool SameOptions(const ActionSpec& a, const ActionSpec& b) {
  return Synopsis(a.options) == Synopsis(b.options);
}

// True for a command without actions: all_of never calls the lambda on an empty range, so front()
// is not reached.
bool ActionsShareOptions(const CommandSpec& command) {
  return std::all_of(command.actions.begin(), command.actions.end(), [&](const ActionSpec& action) {
    return SameOptions(action, command.actions.front());
  });
}

// CommandLines are the usage lines of a command: one, or one per action unless all its
// actions take the same options ("base64 encode|decode ...").
std::vector<std::string> CommandLines(const CommandSpec& command) {
  // Has to come before the shared-options case, which also holds for an empty action list and
  // reads its front().
  if (command.actions.empty()) return {command.name + Synopsis(command.options)};
  if (ActionsShareOptions(command)) {
    std::string names;
    for (const ActionSpec& action : command.actions)
      names += (names.empty() ? "" : "|") + action.name;
    return {command.name + " " + names + Synopsis(command.actions.front().options)};
  }
  std::vector<std::string> lines;
  for (const ActionSpec& action : command.actions) {
    lines.push_back(command.name + " " + action.name + Synopsis(action.options));
  }
  return lines;
}

// FullDescription is a command's paragraph, followed by those of its actions where they differ.
std::string FullDescription(const CommandSpec& command) {
  std::string text = command.description;
  // Actions that share their options are covered by the command's own paragraph; their
  // descriptions then appear only in the command's and the action's help.
  if (!ActionsShareOptions(command)) {
    for (const ActionSpec& action : command.actions) text += " " + action.description;
  }
  return text;
}

std::string ProgramHelp(const std::vector<CommandSpec>& specs) {
  std::string out =
      "Usage: tqcrypt COMMAND [OPTIONS]\n"
      "  or:  tqcrypt COMMAND --help\n"
      "  or:  tqcrypt --help | --version\n\n";
  out += Wrap(kIntroduction, 0) + "\nCommands:\n";
  // Only the next entry is compared, so commands sharing a description must be neighbours in
  // |specs| for it to appear once.
  for (std::size_t i = 0; i < specs.size(); ++i) {
    for (const std::string& line : CommandLines(specs[i])) out += "  " + line + "\n";
    // Commands that share a description (aes-encrypt, aes-decrypt) show it once, after both.
    if (i + 1 < specs.size() && specs[i + 1].description == specs[i].description) continue;
    out += Wrap(FullDescription(specs[i]), 6) + "\n";
  }
  return out + kGeneralOptions + "\n" + kGeneralSections;
}

std::string CommandHelp(const CommandSpec& command) {
  std::string out;
  const std::vector<std::string> lines = CommandLines(command);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Both prefixes have seven characters before "tqcrypt", which keeps the usage lines aligned.
    out += (i == 0 ? "Usage: tqcrypt " : "  or:  tqcrypt ") + lines[i] + "\n";
  }
  out += "\n" + Wrap(command.description, 0) + "\n";
  if (command.actions.empty()) {
    out += OptionTable(command.options);
  } else {
    out += "Actions:\n";
    for (const ActionSpec& action : command.actions) {
      out += "  " + action.name + "\n" + Wrap(action.description, 6);
    }
    out += "\nRun 'tqcrypt " + command.name + " ACTION --help' for the options of an action.\n";
  }
  return out +
         "\nPassword sources (SRC), subject TEXT, digest NAME and the exit status: see 'tqcrypt "
         "--help'.\n";
}

std::string ActionHelp(const CommandSpec& command, const ActionSpec& action) {
  return "Usage: tqcrypt " + command.name + " " + action.name + Synopsis(action.options) + "\n\n" +
         Wrap(action.description, 0) + "\n" + OptionTable(action.options) +
         "\nPassword sources (SRC), subject TEXT, digest NAME and the exit status: see 'tqcrypt "
         "--help'.\n";
}

// The result points into |specs| and is valid only while that vector is left unchanged. Null means
// no such command, which PrintHelp takes as a request for the program's help.
const CommandSpec* FindCommand(const std::vector<CommandSpec>& specs, const std::string& name) {
  const auto it = std::find_if(specs.begin(), specs.end(),
                               [&name](const CommandSpec& spec) { return spec.name == name; });
  return it == specs.end() ? nullptr : &*it;
}

const ActionSpec* FindAction(const CommandSpec& command, const std::string& name) {
  const auto it = std::find_if(command.actions.begin(), command.actions.end(),
                               [&name](const ActionSpec& action) { return action.name == name; });
  return it == command.actions.end() ? nullptr : &*it;
}

void AddOptions(CLI::App& app, const std::vector<OptionSpec>& options) {
  for (const OptionSpec& option : options) {
    // No variable is bound to either kind; the values stay inside the CLI11 option until
    // TakeOptions reads them.
    CLI::Option* added = option.value.empty() ? app.add_flag("--" + option.name, option.help)
                                              : app.add_option("--" + option.name, option.help);
    if (option.value.empty()) {
      // "--detached=yes" and "--detached --detached" are mistakes, not ways to say it.
      added->disable_flag_override()->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    } else {
      added->type_name(option.value);
    }
    added->required(option.required);
  }
}

void BuildParser(CLI::App& app, const std::vector<CommandSpec>& specs) {
  app.set_version_flag("--version", std::string("tqcrypt ") + ORV_VERSION);
  app.require_subcommand(1);
  // What a command does not know goes to the program: --version also works after a command.
  app.fallthrough();
  // A CLI11 subcommand copies fallthrough from its parent when it is created, so that setting has
  // to be made before this loop to reach commands and actions.
  for (const CommandSpec& command : specs) {
    CLI::App* sub = app.add_subcommand(command.name, command.description);
    if (command.actions.empty()) {
      AddOptions(*sub, command.options);
      continue;
    }
    sub->require_subcommand(1);
    for (const ActionSpec& action : command.actions) {
      AddOptions(*sub->add_subcommand(action.name, action.description), action.options);
    }
  }
}

// Chosen is the command and action the parser got to, also when it stopped at an error.
Invocation Chosen(const CLI::App& app) {
  Invocation chosen;
  // Without a filter, get_subcommands() lists the subcommands met while parsing, not all those
  // defined. "base64 encode --help" thus yields base64 and encode even though parsing ended in an
  // exception.
  const std::vector<CLI::App*> commands = app.get_subcommands();
  if (commands.empty()) return chosen;
  chosen.command = commands.front()->get_name();
  const std::vector<CLI::App*> actions = commands.front()->get_subcommands();
  if (!actions.empty()) chosen.action = actions.front()->get_name();
  return chosen;
}

// TakeOptions copies what was given into |invocation|.
void TakeOptions(const CLI::App& app, Invocation* invocation) {
  // front() relies on a successful parse, where require_subcommand(1) has ensured a command and,
  // if the command has actions, an action.
  const CLI::App* given = app.get_subcommands().front();
  if (!invocation->action.empty()) given = given->get_subcommands().front();
  for (const CLI::Option* option : given->get_options()) {
    // Options not given are left out of the map, so that Get can fall back to its default.
    if (option->count() == 0 || option == given->get_help_ptr()) continue;
    const std::string name = option->get_name().substr(2);
    // Type size 0 marks a flag. Its key is stored with an empty text, so the presence of the key,
    // not the value, says that it was given.
    invocation->options[name] = option->get_type_size() == 0 ? "" : option->results().front();
  }
}

// Explained says what is wrong in words of tqcrypt where CLI11 speaks of subcommands: which
// command or action is missing or unknown.
std::string Explained(const CLI::ParseError& error, const CLI::App& app,
                      const std::vector<std::string>& args, const std::vector<CommandSpec>& specs,
                      const Invocation& chosen) {
  // Gives argument |i| if it could be a command or action word, and an empty text if it is absent
  // or starts with a dash.
  auto word = [&args](std::size_t i) {
    return i < args.size() && args[i].rfind('-', 0) != 0 ? args[i] : std::string();
  };
  if (chosen.command.empty()) {
    if (args.empty()) return "no command given";
    if (!word(0).empty()) return "unknown command '" + word(0) + "'";
    return "unknown option '" + args[0] + "' before the command";
  }
  const CommandSpec* command = FindCommand(specs, chosen.command);
  if (command == nullptr || command->actions.empty() || !chosen.action.empty()) {
    // An argument nothing took says more than the options missing because of it.
    const std::vector<std::string> unexpected = app.remaining(true);
    return unexpected.empty() ? error.what() : "unexpected argument '" + unexpected.front() + "'";
  }
  // From here the command is known, has actions, and none was recognised. "base64 encod" names the
  // unknown word; "base64 --in x" has an option in second place and gets the list of actions
  // instead.
  std::string actions;
  for (const ActionSpec& action : command->actions) {
    actions += (actions.empty() ? "" : ", ") + action.name;
  }
  if (!word(1).empty())
    return "unknown action '" + word(1) + "' of " + command->name + " (" + actions + ")";
  return command->name + " needs one of its actions: " + actions;
}

int PrintToStandardOutput(const std::string& text) {
  std::string error;
  if (WriteStandardOutput(TQBytes(text.begin(), text.end()), &error)) return 0;
  std::fprintf(stderr, "tqcrypt: %s\n", error.c_str());
  return 1;
}

int PrintHelp(const std::vector<CommandSpec>& specs, const Invocation& chosen) {
  const CommandSpec* command = FindCommand(specs, chosen.command);
  if (command == nullptr) return PrintToStandardOutput(ProgramHelp(specs));
  // Without an action the name is empty and nothing is found, which leads to the command's help.
  const ActionSpec* action = FindAction(*command, chosen.action);
  return PrintToStandardOutput(action != nullptr ? ActionHelp(*command, *action)
                                                 : CommandHelp(*command));
}

int UsageError(const std::string& message, const Invocation& chosen) {
  std::fprintf(stderr, "tqcrypt: %s\n%s", message.c_str(),
               UsageHint(chosen.command, chosen.action).c_str());
  return 2;
}

}  // namespace

// An option given with an empty value returns that empty value, not |fallback|.
std::string Invocation::Get(const std::string& name, const std::string& fallback) const {
  const auto it = options.find(name);
  return it == options.end() ? fallback : it->second;
}

std::string UsageHint(const std::string& command, const std::string& action) {
  // |words| carries its own trailing blank, so it can be empty in the second line. For "sign" the
  // hint names 'tqcrypt sign --help'; with no command it names 'tqcrypt --help', and only the
  // usage line shows COMMAND.
  std::string words = command.empty() ? "" : command + " ";
  if (!action.empty()) words += action + " ";
  return "Usage: tqcrypt " + (words.empty() ? std::string("COMMAND ") : words) +
         "[OPTIONS]\nTry 'tqcrypt " + words + "--help' for more information.\n";
}

// Returns kReadCommandLine once |*invocation| is filled. Any other result is an exit status, with
// the output already attempted and |*invocation| untouched.
int ReadCommandLine(const std::vector<std::string>& args, const std::vector<CommandSpec>& specs,
                    Invocation* invocation) {
  // "tqcrypt help" has always printed the help.
  if (args.size() == 1 && args[0] == "help") return PrintToStandardOutput(ProgramHelp(specs));
  // Declared outside the try block because the handlers ask it which command was reached.
  CLI::App app("", "tqcrypt");
  // CLI11 reads the arguments from the back.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  // The handlers go from special to general: CLI11 derives its help and version signals from
  // ParseError, and ParseError from Error. With ParseError first, --help would end as a usage
  // error.
  try {
    BuildParser(app, specs);
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    return PrintHelp(specs, Chosen(app));
  } catch (const CLI::CallForVersion& version) {
    return PrintToStandardOutput(std::string(version.what()) + "\n");
  } catch (const CLI::ParseError& error) {
    const Invocation chosen = Chosen(app);
    // Explained gets |args| in the order typed, since it looks for the command at index 0 and the
    // action at index 1.
    return UsageError(Explained(error, app, args, specs, chosen), chosen);
  } catch (const CLI::Error& error) {
    // The commands' table does not fit together: a fault of this program, not of the caller.
    std::fprintf(stderr, "tqcrypt: %s\n", error.what());
    return 1;
  }
  *invocation = Chosen(app);
  // Needs the action that Chosen has just stored, to read the options of the action and not those
  // of its command.
  TakeOptions(app, invocation);
  return kReadCommandLine;
}

}  // namespace tqcrypt
