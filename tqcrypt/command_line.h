// SPDX-License-Identifier: Apache-2.0
// The command line of tqcrypt: the commands and their options as data, read with CLI11 (a command
// word, an action word for some, then options as "--name value" or "--name=value" in any order,
// and flags as "--name"), and the help texts made from the same data.
#ifndef TQCRYPT_COMMAND_LINE_H
#define TQCRYPT_COMMAND_LINE_H

#include <map>
#include <string>
#include <vector>

namespace tqcrypt {

// OptionSpec is one option a command or action accepts.
struct OptionSpec {
  std::string name;   // without the leading "--"
  std::string value;  // what the value stands for in the help (FILE, SRC, N); empty for a flag
  std::string help;
  bool required = false;
};

// ActionSpec is one action word of a command (base64 encode, keystore import, ...).
struct ActionSpec {
  std::string name;
  std::string description;
  std::vector<OptionSpec> options;
};

// CommandSpec lists what one command accepts: its own options, or the actions it needs one of.
struct CommandSpec {
  std::string name;
  std::string description;  // one paragraph; the help wraps it
  std::vector<OptionSpec> options;
  std::vector<ActionSpec> actions = {};
};

struct Invocation {
  std::string command;
  std::string action;
  std::map<std::string, std::string> options;  // by name without "--"; flags have ""

  bool Has(const std::string& name) const { return options.count(name) != 0; }
  // Get returns the option's value, or |fallback| when it was not given.
  std::string Get(const std::string& name, const std::string& fallback = {}) const;
};

// kReadCommandLine is what ReadCommandLine returns when |*invocation| is to be run; any other
// value is the exit status of an invocation that is already done (help or version printed, or
// a usage error reported).
constexpr int kReadCommandLine = -1;

// ReadCommandLine reads |args| (without the program name) against |specs|. It prints the help
// and the version itself, and reports usage errors on standard error as a short usage line.
int ReadCommandLine(const std::vector<std::string>& args, const std::vector<CommandSpec>& specs,
                    Invocation* invocation);

// UsageHint is the short text that follows a usage error of |command| (and |action|): a usage
// line and where the help is. Either may be empty.
std::string UsageHint(const std::string& command, const std::string& action);

}  // namespace tqcrypt

#endif  // TQCRYPT_COMMAND_LINE_H
