// The window menu on the sim: the four items the program adds, and what each does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/window_menu.h"
#include "app_program_fixture.h"

namespace irdesk {
namespace {

using test_support::kSettingsFile;
using test_support::ProgramOnSim;

// Picks items of the window menu on the simulated system and reads the result from the sim's
// records: menu items, opened documents, message boxes, text prompts and log. The picks are made
// in steps handed to Program::Run, so they arrive while the program runs, and the records are
// checked after Run returns. The path below is expected both as the opened document and inside the
// About text.
const Text kSettingsText = u"C:\\irdesk\\Settings.ini";

TEST(WindowMenu, HoldsSixItemsThatWindowsTakesAsSystemCommands) {
  ProgramOnSim p;
  p.Run();
  ASSERT_EQ(p.sim.window.menuItems.size(), 6u) << "an id was refused";
  std::vector<Text> texts;
  for (const MenuItem& item : p.sim.window.menuItems) {
    texts.push_back(item.text);
    EXPECT_EQ(item.id & 0xF, 0u);
    EXPECT_LT(item.id, 0xF000u);
  }
  // Each with an access key of its own.
  EXPECT_EQ(texts, (std::vector<Text>{u"&Learn a button...", u"&Open Settings.ini", u"&Reload settings",
                                      u"&About irdesk", u"User &guide", u"E&xit"}));
  // Added after the window's own start-up, before the receiver runs.
  EXPECT_LT(p.sim.IndexOf("AddWindowMenuItems"), p.sim.IndexOf("SetupDiGetClassDevsA"));
  EXPECT_GT(p.sim.IndexOf("AddWindowMenuItems"), p.sim.IndexOf("SetTimer"));
}

// Exit ends irdesk as the window's close does: the close's own unload, the placement written,
// and nothing after it.
TEST(WindowMenu, ExitClosesTheWindowAsItsCloseDoes) {
  ProgramOnSim p;
  p.AddReceiver();
  bool stepAfterExit = false;
  p.Run({[&] { p.sim.window.UserPicksMenuItem(kMenuExit); }, [&] { stepAfterExit = true; }});
  EXPECT_EQ(p.sim.window.closeRequests, 1);
  EXPECT_FALSE(stepAfterExit) << "irdesk went on after Exit";
  EXPECT_EQ(p.CallsOf({"WritePrivateProfileStringA"}).size(), 4u) << "the placement is written as at a close";
  EXPECT_TRUE(p.sim.window.messageBoxes.empty());
}

TEST(WindowMenu, OpenSettingsOpensTheFileOrSaysWhyNot) {
  struct Row {
    const char* what;
    bool file;
    bool opens;
    Text log;
  };
  const std::vector<Row> rows = {
      {"opened", true, true, u""},
      {"no file", false, true,
       u"Settings.ini could not be opened: there is no readable file at C:\\irdesk\\Settings.ini. The program "
       u"writes one when a button is learned or the window closes.\r\n"},
      {"no program for it", true, false,
       u"Settings.ini could not be opened (C:\\irdesk\\Settings.ini): no program for it could be started.\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ProgramOnSim p;
    if (row.file) p.sim.SetFile(kSettingsFile, "[COM]\r\nBaud=4800\r\n");
    p.sim.programs.openDocumentResult = row.opens;
    p.AddReceiver();
    p.Run({[&] { p.sim.window.UserPicksMenuItem(kMenuOpenSettings); }});
    EXPECT_EQ(p.sim.programs.openedDocuments, row.file ? std::vector<Text>{kSettingsText} : std::vector<Text>{});
    EXPECT_EQ(p.sim.window.logText, row.log);
  }
}

TEST(WindowMenu, AboutShowsWhereTheSettingsAreAndHowToLearn) {
  ProgramOnSim p;
  p.AddReceiver();
  p.Run({[&] { p.sim.window.UserPicksMenuItem(kMenuAbout); }, [&] { p.sim.window.UserPicksMenuItem(0x1070); }});
  ASSERT_EQ(p.sim.window.messageBoxes.size(), 1u) << "an unknown id does nothing";
  EXPECT_EQ(p.sim.window.messageBoxes[0].title, u"About irdesk");
  EXPECT_EQ(p.sim.window.messageBoxes[0].kind, BoxKind::kInformation);
  const std::string version = IRDESK_VERSION;  // the project's
  const Text about = p.sim.window.messageBoxes[0].text;
  EXPECT_EQ(about.rfind(u"irdesk " + Text(version.begin(), version.end()) + u"\r\n", 0), 0u);
  EXPECT_NE(about.find(u"Settings: " + kSettingsText), Text::npos);
  EXPECT_NE(about.find(u"irdesk --learn NAME"), Text::npos);
  EXPECT_EQ(p.sim.window.logText, u"");
}

// "User guide" opens the guide's first page with the user's program for it, beside the program or
// where the Linux package installs it; the log says when there is none.
TEST(WindowMenu, UserGuideOpensTheGuideWhereItIsInstalled) {
  struct Row {
    const char* name;
    const char* guide;  // the file that is there, if any
    const char16_t* log;
  };
  const Row rows[] = {
      {"beside the program", "C:\\irdesk\\doc\\index.html", u""},
      {"installed", "C:\\irdesk\\..\\share\\doc\\irdesk\\html\\index.html", u""},
      {"none", nullptr, u"The user guide is not installed beside the program (C:\\irdesk\\doc\\index.html).\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ProgramOnSim p;
    p.AddReceiver();
    if (row.guide != nullptr) p.sim.SetFile(row.guide, "<!DOCTYPE html>");
    p.Run({[&] { p.sim.window.UserPicksMenuItem(kMenuUserGuide); }});
    const std::string guide = row.guide != nullptr ? row.guide : "";
    EXPECT_EQ(p.sim.programs.openedDocuments,
              row.guide != nullptr ? std::vector<Text>{Text(guide.begin(), guide.end())} : std::vector<Text>{});
    EXPECT_EQ(p.sim.window.logText, Text(row.log));
  }
}

TEST(WindowMenu, APickWhileAMenuDialogIsOpenOpensNoSecondOne) {
  ProgramOnSim p;
  p.AddReceiver();
  // Posted by another program while the box is open (its loop dispatches it to the window).
  p.sim.window.onMessageBox = [&](const sim::Box&) { p.sim.window.UserPicksMenuItem(kMenuAbout); };
  p.sim.window.onAskText = [&](const sim::Box&) { p.sim.window.UserPicksMenuItem(kMenuLearnButton); };
  p.Run(
      {[&] { p.sim.window.UserPicksMenuItem(kMenuAbout); }, [&] { p.sim.window.UserPicksMenuItem(kMenuLearnButton); }});
  EXPECT_EQ(p.sim.window.messageBoxes.size(), 1u);
  EXPECT_EQ(p.sim.window.askedTexts.size(), 1u);
}

}  // namespace
}  // namespace irdesk
