#include "app/command_line.h"

namespace irdesk {
namespace {

// The value of option `name` at args[i] ("--name VALUE" or "--name=VALUE"); moves i past it.
// Nothing when args[i] is not that option; *missing is set when the option has no value.
std::optional<Text> OptionValue(const std::vector<Text>& args, size_t& i, const Text& name, bool* missing) {
  const Text& arg = args[i];
  if (arg == name) {
    if (i + 1 >= args.size()) {
      *missing = true;
      return Text();
    }
    return args[++i];
  }
  if (arg.rfind(name + u"=", 0) == 0) return arg.substr(name.size() + 1);
  return std::nullopt;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<Text>& args) {
  CommandLine line;
  bool named = false;
  auto fail = [&line](const Text& error) {
    line.ok = false;
    line.error = error;
    return line;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const Text& arg = args[i];
    if (arg.empty() || arg[0] != u'-') continue;  // no option: ignored, as always
    bool missing = false;
    if (std::optional<Text> value = OptionValue(args, i, u"--settings", &missing)) {
      if (missing || value->empty()) return fail(u"--settings needs a file name");
      if (named) return fail(u"--settings given twice");
      named = true;
      line.settingsFile = *value;
    } else if (std::optional<Text> name = OptionValue(args, i, u"--learn", &missing)) {
      if (missing) return fail(u"--learn needs the name of the button");
      if (line.learnName) return fail(u"--learn given twice");
      line.learnName = *name;
    } else {
      return fail(u"unknown option " + arg);
    }
  }
  return line;
}

}  // namespace irdesk
