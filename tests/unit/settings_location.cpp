// Where the settings file lies: beside the program, in the user's own folder when the program's
// folder is not the user's, or the file named on the command line; and how the program tells the
// user and makes the user's folder.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app_program_fixture.h"
#include "platform/sim/sim_os.h"
#include "settings/ini.h"

namespace irdesk {
namespace {

using test_support::kSettingsFile;
using test_support::ProgramOnSim;

const Text kBeside = u"C:\\irdesk\\Settings.ini";
const Text kUserConfig = u"C:\\Users\\ann\\config";
const std::string kUserFolder = "C:\\Users\\ann\\config\\irdesk";
const std::string kUserFile = kUserFolder + "\\Settings.ini";

// The log's first line with its CR LF; all of it when it has no line end.
Text FirstLine(const Text& log) {
  const size_t end = log.find(u"\r\n");
  return end == Text::npos ? log : log.substr(0, end + 2);
}

// UseSettingsFile holds for the run: every test leaves it as it found it.
class NamedSettings {
 public:
  explicit NamedSettings(const Text& file) { UseSettingsFile(file); }
  ~NamedSettings() { UseSettingsFile(u""); }
  NamedSettings(const NamedSettings&) = delete;
  NamedSettings& operator=(const NamedSettings&) = delete;
};

TEST(SettingsLocation, ThePlaceFollowsTheProgramFolderTheUserFolderAndTheCommandLine) {
  struct Case {
    const char* name;
    Text userConfig;  // what the system names as the user's config folder
    bool programFolderReadOnly;
    bool fileBeside;  // a Settings.ini lies beside the program
    Text named;       // --settings
    Text file;
    SettingsPlace place;
    bool asksAboutTheFolder;  // FileExistsOrCanBeCreated was called
  };
  const std::vector<Case> cases = {
      // Windows keeps no separate folder: beside the program, whatever the folder allows.
      {"windows", u"", true, false, u"", kBeside, SettingsPlace::kProgramFolder, false},
      {"writable folder", kUserConfig, false, false, u"", kBeside, SettingsPlace::kProgramFolder, true},
      {"portable copy", kUserConfig, true, true, u"", kBeside, SettingsPlace::kProgramFolder, true},
      {"installed", kUserConfig, true, false, u"", Text(kUserFile.begin(), kUserFile.end()), SettingsPlace::kUserFolder,
       true},
      {"named", kUserConfig, true, true, u"D:\\my.ini", u"D:\\my.ini", SettingsPlace::kNamed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimOs sim;
    ScopedOs use{sim};
    sim.folders.userConfigFolder = c.userConfig;
    if (c.programFolderReadOnly) sim.folders.readOnlyFolders.push_back(u"c:\\IRDESK");
    if (c.fileBeside) sim.SetFile(kSettingsFile, "");
    NamedSettings named(c.named);
    const SettingsLocation location = LocateSettings();
    EXPECT_EQ(location.file, c.file);
    EXPECT_EQ(location.place, c.place);
    EXPECT_EQ(SettingsFileName(), c.file);
    EXPECT_EQ(sim.Count("FileExistsOrCanBeCreated") != 0, c.asksAboutTheFolder);
    if (c.place == SettingsPlace::kUserFolder) {
      EXPECT_EQ(location.folder, Text(kUserFolder.begin(), kUserFolder.end()));
    }
  }
}

TEST(SettingsLocation, SettingsInTheUserFolderAreNamedInTheLogAndTheFolderIsMadeAtTheFirstWrite) {
  ProgramOnSim p;
  p.sim.folders.userConfigFolder = kUserConfig;
  p.sim.folders.readOnlyFolders.push_back(u"C:\\irdesk");
  p.sim.SetFile(kUserFile, "[COM]\r\nBaud=9600\r\n");
  p.Run();
  EXPECT_EQ(p.sim.window.caption, u"Baud: 9600") << "the reads go to the user's file";
  EXPECT_EQ(FirstLine(p.sim.window.logText), u"Settings: C:\\Users\\ann\\config\\irdesk\\Settings.ini\r\n");
  // At close: the folder first, then the four placement writes into the user's file.
  const std::vector<std::string> calls = p.CallsOf({"CreateFolder", "WritePrivateProfileStringA"});
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0], "CreateFolder(" + kUserFolder + ")");
  for (size_t i = 1; i < calls.size(); ++i)
    EXPECT_NE(calls[i].find(", " + kUserFile + ")"), std::string::npos) << calls[i];
  EXPECT_EQ(p.sim.File(kSettingsFile), std::nullopt) << "nothing is written beside the program";
}

TEST(SettingsLocation, ANamedFileIsLoggedReadAndWrittenAndItsFolderIsNotMade) {
  ProgramOnSim p;
  p.sim.SetFile("D:\\my.ini", "[COM]\r\nBaud=1200\r\n");
  p.sim.SetFile(kSettingsFile, "[COM]\r\nBaud=9600\r\n");
  NamedSettings named(u"D:\\my.ini");
  p.Run();
  EXPECT_EQ(p.sim.window.caption, u"Baud: 1200");
  EXPECT_EQ(FirstLine(p.sim.window.logText), u"Settings: D:\\my.ini\r\n");
  EXPECT_EQ(p.sim.Count("CreateFolder"), 0u);
  EXPECT_NE(p.sim.File("D:\\my.ini")->find("Left="), std::string::npos);
  EXPECT_EQ(*p.sim.File(kSettingsFile), "[COM]\r\nBaud=9600\r\n");
}

// A file that cannot be written is named at start-up with the reason, once; the program then goes
// on with the settings it can read (the defaults, for a folder that does not exist).
TEST(SettingsLocation, AFileThatCannotBeWrittenIsSaidAtStartUp) {
  struct Case {
    const char* name;
    Text named;  // --settings; empty: the user's own folder
    std::vector<std::string> missingFolders;
    std::vector<Text> readOnlyFolders;
    Text line;  // the line after "Settings: FILE"; empty: none
  };
  const Text userFile(kUserFile.begin(), kUserFile.end());
  const std::vector<Case> cases = {
      {"named, folder missing",
       u"D:\\nowhere\\my.ini",
       {"d:\\nowhere"},
       {},
       u"Settings: the folder of D:\\nowhere\\my.ini does not exist: irdesk runs on its defaults and can save "
       u"nothing.\r\n"},
      {"named, folder not writable",
       u"D:\\shared\\my.ini",
       {},
       {u"D:\\shared"},
       u"Settings: D:\\shared\\my.ini cannot be written: its folder is not writable. Learned buttons and the window's "
       u"place cannot be saved.\r\n"},
      {"named, fine", u"D:\\mine\\my.ini", {}, {}, u""},
      // The user's own folder is made by the first write that needs it.
      {"user folder missing", u"", {"c:\\users\\ann\\config\\irdesk"}, {u"C:\\irdesk"}, u""},
      {"user folder not writable",
       u"",
       {},
       {u"C:\\irdesk", u"C:\\Users\\ann\\config\\irdesk"},
       u"Settings: " + userFile +
           u" cannot be written: its folder is not writable. Learned buttons and the window's "
           u"place cannot be saved.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramOnSim p;
    p.sim.folders.userConfigFolder = kUserConfig;
    p.sim.folders.readOnlyFolders = c.readOnlyFolders;
    p.sim.missingFolders = c.missingFolders;
    NamedSettings named(c.named);
    p.Run();
    const Text file = c.named.empty() ? userFile : c.named;
    EXPECT_EQ(p.sim.window.logText.substr(0, p.sim.window.logText.find(u" Device not found.")),
              u"Settings: " + file + u"\r\n" + c.line);
  }
}

TEST(SettingsLocation, BesideTheProgramNothingIsLoggedAndNoFolderIsMade) {
  ProgramOnSim p;
  p.sim.folders.userConfigFolder = kUserConfig;  // there, but not needed: the program's folder is writable
  p.Run();
  EXPECT_EQ(p.sim.window.logText.find(u"Settings:"), Text::npos);
  EXPECT_EQ(p.sim.Count("CreateFolder"), 0u);
  EXPECT_NE(p.sim.File(kSettingsFile)->find("Left="), std::string::npos);
}

TEST(CommandLine, OptionsAndMistakes) {
  struct Case {
    std::vector<Text> args;
    bool ok;
    Text settingsFile;
    Text error;
  };
  const std::vector<Case> cases = {
      {{}, true, u"", u""},
      {{u"--settings", u"my.ini"}, true, u"my.ini", u""},
      {{u"--settings=C:\\a b\\my.ini"}, true, u"C:\\a b\\my.ini", u""},
      // Arguments that are no option were always ignored (a file dropped on the program).
      {{u"notes.txt", u"--settings", u"-x.ini"}, true, u"-x.ini", u""},
      {{u"--settings"}, false, u"", u"--settings needs a file name"},
      {{u"--settings="}, false, u"", u"--settings needs a file name"},
      {{u"--settings", u""}, false, u"", u"--settings needs a file name"},
      {{u"--settings", u"a.ini", u"--settings=b.ini"}, false, u"", u"--settings given twice"},
      {{u"--setings", u"a.ini"}, false, u"", u"unknown option --setings"},
      {{u"-s"}, false, u"", u"unknown option -s"},
  };
  for (const Case& c : cases) {
    const CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.ok, c.ok) << c.args.size();
    if (c.ok) {
      EXPECT_EQ(line.settingsFile, c.settingsFile);
    }
    EXPECT_EQ(line.error, c.error);
    EXPECT_FALSE(line.help || line.version);
  }
}

TEST(CommandLine, HelpAndVersionAreAskedForInTheWaysUsersSpellThem) {
  for (const char16_t* arg : {u"--help", u"-h", u"/?"}) EXPECT_TRUE(ParseCommandLine({Text(arg)}).help);
  EXPECT_TRUE(ParseCommandLine({u"--version"}).version);
  EXPECT_FALSE(ParseCommandLine({u"--Help"}).ok) << "options are written as they are";
  const Text help = HelpText();
  EXPECT_EQ(help.rfind(kUsage, 0), 0u);
  for (const char16_t* word :
       {u"--settings FILE", u"--learn NAME", u"--version", u"Exit codes: 0", u"5 another copy"}) {
    EXPECT_NE(help.find(word), Text::npos);
  }
  EXPECT_EQ(VersionText().rfind(u"irdesk ", 0), 0u);
}

}  // namespace
}  // namespace irdesk
