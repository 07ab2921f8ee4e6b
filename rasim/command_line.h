// SPDX-License-Identifier: Apache-2.0
// The command line of orv-rasim, read with CLI11: --data DIR (before or after the command), a
// command word, an action word for most, then the action's arguments and options as
// "--name value" or "--name=value" in any order.
#ifndef ORV_RASIM_COMMAND_LINE_H
#define ORV_RASIM_COMMAND_LINE_H

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace orv::rasim {

// Arguments is what the command line gave a command: its action word, named options with their
// values (flags with an empty one) and the positional arguments in order.
class Arguments {
 public:
  Arguments(std::string action, std::map<std::string, std::string> options,
            std::vector<std::string> positionals)
      : action_(std::move(action)),
        options_(std::move(options)),
        positionals_(std::move(positionals)) {}

  const std::string& action() const { return action_; }
  bool Has(const std::string& name) const { return options_.count(name) != 0; }
  std::string Get(const std::string& name) const {
    auto found = options_.find(name);
    return found == options_.end() ? std::string() : found->second;
  }
  const std::vector<std::string>& positionals() const { return positionals_; }

 private:
  std::string action_;
  std::map<std::string, std::string> options_;
  std::vector<std::string> positionals_;
};

struct CommandLine {
  std::string data;     // the data folder
  std::string command;  // serve, account, cert, mobile or fault
  Arguments arguments{{}, {}, {}};
};

// kReadCommandLine is what ReadCommandLine returns when |line| is to be run; any other value is
// the exit status of an invocation that is already done (help or version printed, or a usage
// error reported on |err|).
constexpr int kReadCommandLine = -1;

int ReadCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    CommandLine& line);

// UsageHint is the short text that follows a usage error of |command| (its command words, or
// empty): a usage line and where the help is.
std::string UsageHint(const std::string& command);

}  // namespace orv::rasim

#endif  // ORV_RASIM_COMMAND_LINE_H
