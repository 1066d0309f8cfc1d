#include "app/command_line.h"

namespace irdesk {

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
    Text value;
    if (arg == u"--settings") {
      if (i + 1 >= args.size()) return fail(u"--settings needs a file name");
      value = args[++i];
    } else if (arg.rfind(u"--settings=", 0) == 0) {
      value = arg.substr(11);
    } else {
      return fail(u"unknown option " + arg);
    }
    if (value.empty()) return fail(u"--settings needs a file name");
    if (named) return fail(u"--settings given twice");
    named = true;
    line.settingsFile = value;
  }
  return line;
}

}  // namespace irdesk
