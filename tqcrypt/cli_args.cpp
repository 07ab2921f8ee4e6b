#include "cli_args.h"

#include <algorithm>
#include <charconv>

namespace tqcrypt {
namespace {

const CommandSpec* FindSpec(const std::vector<CommandSpec>& specs, const std::string& name) {
  const auto it = std::find_if(specs.begin(), specs.end(),
                               [&name](const CommandSpec& spec) { return spec.name == name; });
  return it == specs.end() ? nullptr : &*it;
}

bool Accepts(const CommandSpec& spec, const std::string& option) {
  return spec.required.count(option) != 0 || spec.optional.count(option) != 0 ||
         spec.flags.count(option) != 0;
}

bool IsFlag(const CommandSpec& spec, const std::string& option) {
  return spec.flags.count(option) != 0;
}

}  // namespace

std::string Invocation::Get(const std::string& name, const std::string& fallback) const {
  const auto it = options.find(name);
  return it == options.end() ? fallback : it->second;
}

std::optional<Invocation> ParseInvocation(const std::vector<std::string>& args,
                                          const std::vector<CommandSpec>& specs,
                                          std::string* error) {
  if (args.empty()) {
    *error = "no command given";
    return std::nullopt;
  }
  const CommandSpec* spec = FindSpec(specs, args[0]);
  if (spec == nullptr) {
    *error = "unknown command '" + args[0] + "'";
    return std::nullopt;
  }
  Invocation invocation;
  invocation.command = spec->name;
  std::size_t i = 1;
  if (!spec->actions.empty()) {
    if (i >= args.size() ||
        std::find(spec->actions.begin(), spec->actions.end(), args[i]) == spec->actions.end()) {
      *error = spec->name + " needs one of its actions";
      for (const auto& action : spec->actions) {
        *error += " '" + action + "'";
      }
      return std::nullopt;
    }
    invocation.action = args[i++];
  }
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.rfind("--", 0) != 0 || arg.size() == 2) {
      *error = "unexpected argument '" + arg + "'";
      return std::nullopt;
    }
    std::string name = arg.substr(2);
    std::string value;
    const auto eq = name.find('=');
    if (IsFlag(*spec, name.substr(0, eq))) {
      if (eq != std::string::npos) {
        *error = "option --" + name.substr(0, eq) + " takes no value";
        return std::nullopt;
      }
    } else if (eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      *error = "option --" + name + " needs a value";
      return std::nullopt;
    }
    if (!Accepts(*spec, name)) {
      *error = "option --" + name + " is not known to " + spec->name;
      return std::nullopt;
    }
    if (!invocation.options.emplace(name, value).second) {
      *error = "option --" + name + " is given twice";
      return std::nullopt;
    }
  }
  for (const auto& name : spec->required) {
    if (!invocation.Has(name)) {
      *error = spec->name + " needs --" + name;
      return std::nullopt;
    }
  }
  return invocation;
}

std::optional<int> ParseInt(const std::string& text) {
  int value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (begin != end && *begin == '+') {
    ++begin;
  }
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  if (begin == end || ec != std::errc() || ptr != end) {
    return std::nullopt;
  }
  return value;
}

}  // namespace tqcrypt
