// Command-line parsing for tqcrypt: a command word, an optional action word, then options of the
// form "--name value" or "--name=value", and flags of the form "--name" alone.
#ifndef TQCRYPT_CLI_ARGS_H
#define TQCRYPT_CLI_ARGS_H

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tqcrypt {

// CommandSpec lists what one command accepts.
struct CommandSpec {
  std::string name;
  std::vector<std::string> actions;  // allowed action words; empty when the command takes none
  std::set<std::string> required;    // option names without the leading "--"
  std::set<std::string> optional;
  std::set<std::string> flags = {};  // options without a value; Has() tells if one was given
};

struct Invocation {
  std::string command;
  std::string action;
  std::map<std::string, std::string> options;

  bool Has(const std::string& name) const { return options.count(name) != 0; }
  // Get returns the option's value, or |fallback| when it was not given.
  std::string Get(const std::string& name, const std::string& fallback = {}) const;
};

// ParseInvocation reads |args| (without the program name) against |specs|. On a usage error it
// returns nothing and sets |*error| to a one-line explanation.
std::optional<Invocation> ParseInvocation(const std::vector<std::string>& args,
                                          const std::vector<CommandSpec>& specs,
                                          std::string* error);

// ParseInt reads a whole decimal integer, optionally signed.
std::optional<int> ParseInt(const std::string& text);

}  // namespace tqcrypt

#endif  // TQCRYPT_CLI_ARGS_H
