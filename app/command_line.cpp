#include "app/command_line.h"

#include "irdesk_version.h"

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
    // The help as Windows programs spell it too; other words are no options: ignored, as always.
    if (arg == u"/?") {
      line.help = true;
      continue;
    }
    if (arg.empty() || arg[0] != u'-') continue;
    if (arg == u"--help" || arg == u"-h") {
      line.help = true;
      continue;
    }
    if (arg == u"--version") {
      line.version = true;
      continue;
    }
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

Text HelpText() {
  return Text(kUsage) +
         u"\r\n\r\n"
         u"irdesk turns an infrared remote control into a controller for programs on this computer.\r\n\r\n"
         u"  --settings FILE  read and write FILE instead of Settings.ini beside the program\r\n"
         u"  --learn NAME     learn the button NAME from two equal presses, add it to the settings, then end\r\n"
         u"  --help, -h, /?   show this text\r\n"
         u"  --version        show the version\r\n\r\n"
         u"Exit codes: 0 learned (or no --learn); 1 not learned: no press in time, or the window was closed;\r\n"
         u"2 a wrong command line; 3 refused: the name, the code, a full table or a Baud other than 4800;\r\n"
         u"4 the settings file could not be written; 5 another copy of irdesk runs.\r\n";
}

Text VersionText() {
  Text version = u"irdesk ";
  for (const char* c = kProgramVersion; *c != '\0'; ++c) version.push_back(static_cast<char16_t>(*c));
  return version;
}

}  // namespace irdesk
