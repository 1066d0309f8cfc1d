// The notification-area icon of [Desktop] on the sim: what the section switches on, the click, the
// close that hides, the tooltip, and an area that refuses the icon.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/window_menu.h"
#include "app_program_fixture.h"

namespace irdesk {
namespace {

using test_support::kSettingsFile;
using test_support::ProgramOnSim;

TEST(Tray, DesktopSectionSwitchesTheIconAndTheHiddenStart) {
  struct Row {
    const char* desktop;  // the section's lines; nullptr: no section
    bool tray;
    bool shownAtStart;
    Text log;
  };
  const std::vector<Row> rows = {
      {nullptr, false, true, u""},
      {"Tray=1\r\n", true, true, u""},
      {"Tray=1 ; an icon\r\nStartHidden=1 ; hidden\r\n", true, false, u""},
      {"Tray=0\r\nStartHidden=1\r\nCloseToTray=1\r\n", false, true,
       u"[Desktop] StartHidden=1 needs Tray=1: ignored.\r\n[Desktop] CloseToTray=1 needs Tray=1: ignored.\r\n"},
      {"Tray=yes\r\nStartHidden=2\r\n", false, true,
       u"[Desktop] Tray=yes is neither 0 nor 1: taken as 0.\r\n[Desktop] StartHidden=2 is neither 0 nor 1: taken as "
       u"0.\r\n"},
      {"Tray=1\r\nStartHidden=on\r\nCloseToTray=1\r\n", true, true,
       u"[Desktop] StartHidden=on is neither 0 nor 1: taken as 0.\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.desktop != nullptr ? row.desktop : "no section");
    ProgramOnSim p;
    std::string settings = "[COM]\r\nBaud=4800\r\n";
    if (row.desktop != nullptr) settings += std::string("[Desktop]\r\n") + row.desktop;
    p.sim.SetFile(kSettingsFile, settings);
    p.AddReceiver();
    bool shown = false;
    // Exit: a close that hides would not end the run.
    p.Run({[&] {
      shown = p.sim.window.windowVisible;
      p.sim.window.UserPicksMenuItem(kMenuExit);
    }});
    EXPECT_EQ(p.sim.window.trayShown, row.tray);
    EXPECT_EQ(shown, row.shownAtStart);
    EXPECT_EQ(p.sim.window.logText, row.log);
    if (row.tray) {
      // The window menu's items, Exit last.
      ASSERT_EQ(p.sim.window.trayItems.size(), p.sim.window.menuItems.size());
      for (size_t i = 0; i < p.sim.window.trayItems.size(); ++i) {
        EXPECT_EQ(p.sim.window.trayItems[i].id, p.sim.window.menuItems[i].id);
        EXPECT_EQ(p.sim.window.trayItems[i].text, p.sim.window.menuItems[i].text);
      }
      EXPECT_EQ(p.sim.window.trayItems.back().id, kMenuExit);
    } else {
      EXPECT_TRUE(p.CallsOf({"ShowTrayIcon"}).empty());
    }
  }
}

// A hidden start, shown and hidden by clicks, hidden again by the close button, ended by Exit: the
// placement written is the one the window had when last shown.
TEST(Tray, ClickShowsAndHidesCloseHidesExitEnds) {
  ProgramOnSim p;
  p.sim.SetFile(kSettingsFile,
                "[Settings]\r\nLeft=300\r\nTop=200\r\nWidth=6000\r\nHeight=9000\r\n"
                "[Desktop]\r\nTray=1\r\nStartHidden=1\r\nCloseToTray=1\r\n");
  p.AddReceiver();
  std::vector<bool> shown;
  const auto note = [&] { shown.push_back(p.sim.window.windowVisible); };
  p.Run({[&] { p.sim.window.UserClicksTray(); },
         [&] {
           note();
           p.sim.window.UserMove(450, 600, 6000, 9000);
           p.sim.window.UserClicksTray();
         },
         [&] {
           note();
           p.sim.window.UserClicksTray();
         },
         [&] {
           note();
           p.sim.window.UserClose();
         },
         [&] {
           note();
           EXPECT_FALSE(p.sim.window.WindowClosed()) << "CloseToTray keeps the program";
           p.sim.window.UserSetState(WindowState::kMinimized);
           p.sim.window.windowVisible = true;
           p.sim.window.UserClicksTray();
         },
         [&] {
           EXPECT_EQ(p.sim.window.windowState, WindowState::kNormal) << "a minimised window comes back";
           note();
           p.sim.window.HideMainWindow();
           p.sim.window.UserPicksMenuItem(kMenuExit);
         }});
  EXPECT_EQ(shown, (std::vector<bool>{true, false, true, false, true}));
  EXPECT_TRUE(p.sim.window.WindowClosed());
  EXPECT_EQ(p.sim.window.logText, u"");
  EXPECT_EQ(p.CallsOf({"WritePrivateProfileStringA"}),
            (std::vector<std::string>{"WritePrivateProfileStringA(Settings, Left, 450, C:\\irdesk\\Settings.ini)",
                                      "WritePrivateProfileStringA(Settings, Top, 600, C:\\irdesk\\Settings.ini)",
                                      "WritePrivateProfileStringA(Settings, Height, 9000, C:\\irdesk\\Settings.ini)",
                                      "WritePrivateProfileStringA(Settings, Width, 6000, C:\\irdesk\\Settings.ini)"}));
}

TEST(Tray, TooltipTellsTheReceiverAndTheMode) {
  struct Row {
    const char* baud;
    bool receiver;
    Text tip;
  };
  const std::vector<Row> rows = {
      {"4800", true, u"irdesk - receiver found"},
      {"4800", false, u"irdesk - receiver not found"},
      {"9600", true, u"irdesk - terminal mode (Baud: 9600) - receiver found"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tip.size());
    ProgramOnSim p;
    p.sim.SetFile(kSettingsFile, std::string("[COM]\r\nBaud=") + row.baud + "\r\n[Desktop]\r\nTray=1\r\n");
    if (row.receiver) p.AddReceiver();
    Text tip;
    p.Run({[&] { tip = p.sim.window.trayTip; }});
    EXPECT_EQ(tip, row.tip);
  }
}

// Without a close that hides, the close button ends irdesk with the icon as without it; an area
// that refuses the icon leaves the window shown, StartHidden and CloseToTray with it.
TEST(Tray, WithoutAnIconNothingHides) {
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused);
    ProgramOnSim p;
    p.sim.SetFile(kSettingsFile,
                  refused ? "[Desktop]\r\nTray=1\r\nStartHidden=1\r\nCloseToTray=1\r\n" : "[Desktop]\r\nTray=1\r\n");
    if (refused) p.sim.window.trayRefusal = u"no area";
    p.AddReceiver();
    bool shown = false;
    p.Run({[&] {
      shown = p.sim.window.windowVisible;
      p.sim.window.UserClose();
    }});
    EXPECT_TRUE(shown);
    EXPECT_TRUE(p.sim.window.WindowClosed());
    EXPECT_EQ(p.sim.window.logText,
              refused ? u"[Desktop] Tray=1: no icon in the notification area (no area): the window shows as without "
                        u"Tray.\r\n"
                      : u"");
    // An icon still to come (with a later notification area) has the tip of now.
    EXPECT_EQ(p.sim.window.trayTip, u"irdesk - receiver found");
  }
}

}  // namespace
}  // namespace irdesk
