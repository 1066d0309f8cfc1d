// Settings that reload themselves, on the sim: a change of Settings.ini under the running program
// is read once the file is quiet, the new table acts at once, a new Baud restarts the receiver, a
// file that cannot be read leaves the settings in force, and no write of the program itself (the
// learned entry, the placement at close) causes a reload of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/learn_flow.h"
#include "app/settings_watch.h"
#include "app/window_menu.h"
#include "app_program_fixture.h"

namespace irdesk {
namespace {

using test_support::kReceiverPath;
using test_support::kSettingsFile;
using test_support::ProgramOnSim;

constexpr char kUp[] = "000101110110101100011011110";
constexpr char kLeft[] = "000101110110101100011000111";

std::string Codes(const std::string& entries, int max, const std::string& more = "") {
  std::string text = "[Codes]\r\nMax=";  // appended piece by piece: g++ 12 -O3 warns of "text" + string
  text += std::to_string(max);
  text += "\r\n";
  text += entries;
  text += more;
  return text;
}
const std::string kUpOnly = Codes("0=" + std::string(kUp) + ";Up\r\n", 0);
const std::string kUpAndLeft = Codes("0=" + std::string(kUp) + ";Up\r\n1=" + kLeft + ";Left\r\n", 1);

std::vector<WParam> KeysDown(const ProgramOnSim& p) {
  std::vector<WParam> keys;
  for (const sim::Posted& posted : p.sim.programs.posted) {
    if (posted.message == kWmKeyDown) keys.push_back(posted.wParam);
  }
  return keys;
}

struct Reloading : ProgramOnSim {
  explicit Reloading(const std::string& settings = kUpOnly) {
    sim.SetFile(kSettingsFile, settings);
    AddReceiver();
    sim.programs.AddTopLevelWindow("TV");
  }
  // The end of the quiet wait after a change; false when none was started.
  bool Quiet() {
    const uintptr_t timer = TimerOf(kSettingsQuietMs);
    if (timer != 0) sim.hooks.FireTimer(timer);
    return timer != 0;
  }
  size_t Reloads() const {
    size_t count = 0;
    for (size_t at = sim.window.logText.find(u"Settings reloaded"); at != Text::npos;
         at = sim.window.logText.find(u"Settings reloaded", at + 1)) {
      ++count;
    }
    return count;
  }
};

TEST(SettingsReload, AnEditIsReadOnceTheFileIsQuietAndTheNewButtonActsAtOnce) {
  Reloading p;
  int announced = 0;
  size_t tableWhenAnnounced = 0;
  p.form->ConnectSettingsReloaded([&] {
    ++announced;
    tableWhenAnnounced = Recognition().CodeTable.size();
  });
  p.Run({[&] { p.Press(kLeft); },  // not a button yet
         [&] {
           // An editor's save: several writes, one reload.
           p.sim.SetFile(kSettingsFile, Codes("0=" + std::string(kUp) + ";Up\r\n", 1));
           p.sim.SetFile(kSettingsFile, kUpAndLeft);
         },
         [&] {
           EXPECT_EQ(p.Reloads(), 0u) << "read before the file was quiet";
           EXPECT_TRUE(p.Quiet());
         },
         [&] { p.Press(kLeft); }, [&] { EXPECT_FALSE(p.Quiet()) << "a second wait for one change"; }});
  EXPECT_EQ(p.sim.window.logText, u"Settings reloaded: 2 buttons.\r\nLeft:0\r\n");
  EXPECT_EQ(KeysDown(p), std::vector<WParam>{kVkLeft});
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(tableWhenAnnounced, 2u) << "announced before the new table was in force";
  EXPECT_EQ(p.sim.window.caption, u"Baud: 4800");
  EXPECT_EQ(p.sim.Count("MoveMainWindow"), 0u) << "the placement is not applied again";
  EXPECT_EQ(p.sim.Count("SetupDiGetClassDevsA"), 1u) << "the same Baud keeps the receiver";
}

TEST(SettingsReload, AnEditThatKeepsTheFilesSizeIsReadToo) {
  // The watch keeps a hash of the bytes in force, not the bytes: one character changed, in the
  // first, a middle or the last (part) word of the file, is a change all the same.
  const std::string before = kUpAndLeft + "[COM]\r\nBaud=4800";
  ASSERT_NE(before.size() % 8, 0u) << "the last word is a part one";
  const size_t places[] = {0, before.find(";Left") + 1, before.size() - 1};
  for (size_t place : places) {
    Reloading p(before);
    std::string after = before;
    after[place] = place == 0 ? '(' : place == before.size() - 1 ? '1' : 'M';
    p.Run({[&] { p.sim.SetFile(kSettingsFile, after); }, [&] { p.Quiet(); }});
    EXPECT_EQ(p.Reloads(), 1u) << "changed at " << place;
  }
}

TEST(SettingsReload, TheActionsSectionIsReadAgainWithTheTable) {
  Reloading p(kUpAndLeft);
  p.Run({[&] { p.Press(kUp); },
         [&] { p.sim.SetFile(kSettingsFile, kUpAndLeft + "[Actions]\r\nUp=key Down\r\nLeft=kye Left\r\n"); },
         [&] { p.Quiet(); }, [&] { p.Press(kUp); }, [&] { p.Press(kLeft); }});
  EXPECT_EQ(p.sim.window.logText,
            u"Up:0\r\n"
            u"[Actions] Left: unknown action 'kye'\r\n"
            u"Settings reloaded: 2 buttons.\r\n"
            u"Up:0\r\nLeft:0\r\n");
  EXPECT_EQ(KeysDown(p), (std::vector<WParam>{kVkUp, kVkDown})) << "Up acts as [Actions] says, Left does nothing";
}

TEST(SettingsReload, ANewBaudRestartsTheReceiverWithItAsAnArrivalDoes) {
  Reloading p;
  p.Run({[&] { p.sim.SetFile(kSettingsFile, kUpOnly + "[COM]\r\nBaud=9600\r\n"); }, [&] { p.Quiet(); },
         [&] {
           // A press now is mere bytes to the terminal, and the text is shown.
           p.sim.kernel.DeliverReport(kReceiverPath, irsim::TextReports("Hello")[0]);
         }});
  EXPECT_EQ(p.sim.window.caption, u"Baud: 9600");
  EXPECT_EQ(p.form->BaudSetting, 9600);
  EXPECT_EQ(p.sim.window.logText, u"Settings reloaded: 1 button.\r\nHello");
  // Two receivers, each with its baud report: 4800 (0x12C0), then 9600 (0x2580).
  std::vector<std::vector<uint8_t>> bauds;
  for (const sim::Write& write : p.sim.kernel.writes) {
    if (!write.bytes.empty() && write.bytes[0] == 0xFD)
      bauds.emplace_back(write.bytes.begin(), write.bytes.begin() + 5);
  }
  EXPECT_EQ(bauds, (std::vector<std::vector<uint8_t>>{{0xFD, 0, 0, 0x12, 0xC0}, {0xFD, 0, 0, 0x25, 0x80}}));
  EXPECT_TRUE(p.sim.programs.posted.empty());
  EXPECT_TRUE(p.sim.closedHandleUses.empty());
}

TEST(SettingsReload, AFileThatCannotBeReadLeavesTheSettingsInForceAndSaysSoOnce) {
  Reloading p(kUpAndLeft);
  p.Run({[&] {
           p.sim.files.unreadableFiles = {"c:\\irdesk\\settings.ini"};
           p.sim.SetFile(kSettingsFile, "[COM]\r\nBaud=9600\r\n");
         },
         [&] { p.Quiet(); }, [&] { p.sim.files.NotifyFileChanged(kSettingsFile); },  // still unreadable: not said again
         [&] { p.Quiet(); }, [&] { p.Press(kLeft); },
         [&] {
           p.sim.RemoveFile(kSettingsFile);  // gone altogether: the same
           p.sim.files.unreadableFiles.clear();
         },
         [&] { p.Quiet(); }, [&] { p.Press(kLeft); }, [&] { p.sim.SetFile(kSettingsFile, kUpOnly); },  // readable again
         [&] { p.Quiet(); }});
  EXPECT_EQ(p.sim.window.logText,
            u"Settings.ini cannot be read (C:\\irdesk\\Settings.ini): the settings in force stay.\r\n"
            u"Left:0\r\n"
            u"Left:0\r\n"
            u"Settings reloaded: 1 button.\r\n");
  EXPECT_EQ(p.form->BaudSetting, 4800);
}

TEST(SettingsReload, TheProgramsOwnWritesCauseNoReloadOfTheirOwn) {
  Reloading p;
  p.Run({[&] {
           p.sim.window.askTextAnswers.push_back(u"Left");
           p.sim.window.UserPicksMenuItem(kMenuLearnButton);
         },
         [&] { p.Press(kLeft); }, [&] { p.Press(kLeft); },
         [&] {
           // The watch saw the two writes of the entry; the file holds what was reloaded.
           p.Quiet();
         }});
  EXPECT_EQ(p.Reloads(), 1u) << std::string(p.sim.window.logText.begin(), p.sim.window.logText.end());
  // The close: the watch ends before the placement is written.
  ptrdiff_t placement = -1;
  for (size_t i = 0; i < p.sim.calls.size() && placement < 0; ++i) {
    const sim::Call& call = p.sim.calls[i];
    if (call.name == "WritePrivateProfileStringA" && call.args.rfind("Settings, ", 0) == 0) {
      placement = static_cast<ptrdiff_t>(i);
    }
  }
  ASSERT_GE(placement, 0);
  EXPECT_LT(p.sim.IndexOf("StopWatchingFile"), placement);
  EXPECT_GE(p.sim.IndexOf("StopWatchingFile"), 0);
  EXPECT_EQ(p.sim.files.LiveWatches(), 0u);
  EXPECT_TRUE(p.sim.hooks.timers.empty());
}

TEST(SettingsReload, ThePlacementWrittenWhileRunningReloadsNothingButAnEditBeforeItStillCounts) {
  const std::string offAndUp = Codes("0=" + std::string(kUp) + ";Up\r\n1=0111;Off\r\n", 1);
  Reloading p(offAndUp);
  p.Run({[&] { p.sim.window.UserEndSession(); },        // the placement written at the session's end
         [&] { p.Quiet(); }, [&] { p.Press("0111"); },  // "Off" writes the placement before the power-off
         [&] { p.Quiet(); },
         [&] {
           // Edited, and then the placement written before the edit was read: the edit is read.
           std::string edited = *p.sim.File(kSettingsFile) + "[COM]\r\nBaud=4800\r\n";
           p.sim.SetFile(kSettingsFile, edited);
           p.sim.window.UserEndSession();
         },
         [&] { p.Quiet(); }});
  EXPECT_EQ(p.sim.programs.startedProcesses.size(), 1u);
  EXPECT_EQ(p.sim.window.logText, u"Off:0\r\nSettings reloaded: 2 buttons.\r\n");
}

TEST(SettingsReload, TheServersClientsAreToldToReadAgainAndListTheNewTable) {
  const std::string server = "[Server]\r\nTcp=8765\r\n";
  Reloading p(kUpOnly + server);
  size_t peer = 0;
  p.Run({[&] {
           ASSERT_EQ(p.sim.sockets.listeners.size(), 1u);
           peer = p.sim.sockets.Connect(p.sim.sockets.listeners.begin()->first);
         },
         [&] { p.sim.SetFile(kSettingsFile, kUpAndLeft + server); }, [&] { p.Quiet(); },
         [&] { p.sim.sockets.PeerSends(peer, "LIST irdesk\n"); }});
  const std::string& received = p.sim.sockets.peers.at(peer).received;
  EXPECT_EQ(received.substr(0, 17), "BEGIN\nSIGHUP\nEND\n") << received;
  EXPECT_NE(received.find(" Left\n"), std::string::npos) << "the server lists the old table: " << received;
}

TEST(SettingsReload, ReloadSettingsInTheMenuReadsTheFileEvenWhenItIsUnchanged) {
  Reloading p;
  p.Run({[&] { p.sim.window.UserPicksMenuItem(kMenuReloadSettings); }});
  EXPECT_EQ(p.sim.window.logText, u"Settings reloaded: 1 button.\r\n");
}

// Starts the program; at the first layout for which changeNow holds, Settings.ini becomes
// contents. Then a quiet spell, a press of Left and the close: the change must have been reloaded
// before the press.
void StartChangingTheFileAtALayout(Reloading& p, const std::function<bool()>& changeNow, const std::string& contents) {
  p.form->CreateMainWindow();
  const std::function<void()> resize = p.sim.window.mainWindowEvents.resize;
  bool changed = false;
  p.sim.window.mainWindowEvents.resize = [&] {
    if (!changed && changeNow()) {
      p.sim.SetFile(kSettingsFile, contents);
      changed = true;
    }
    resize();
  };
  std::vector<std::function<void()>> steps = {[&] { p.Quiet(); }, [&] { p.Press(kLeft); },
                                              [&] { p.sim.window.UserClose(); }};
  size_t next = 0;
  std::function<void()> arm = [&] {
    p.sim.stallInput = [&] {
      arm();
      if (next < steps.size()) steps[next++]();
    };
  };
  arm();
  p.form->Form_Load();
  EXPECT_TRUE(changed);
  EXPECT_EQ(p.sim.window.logText, u"Settings reloaded: 2 buttons.\r\nLeft:0\r\n");
}

TEST(SettingsReload, AChangeBetweenTheStartUpReadAndTheWatchIsNotMissed) {
  Reloading p;
  // The first showing lays the window out: the file changes then, after the settings were read
  // and before the file is watched.
  StartChangingTheFileAtALayout(
      p, [] { return true; }, kUpAndLeft);
}

// A change in the middle of start-up's reads (at the window's placement, before the table is
// read): those reads answer from one reading of the file, taken before the change, and the change
// is read afterwards as any other.
TEST(SettingsReload, AChangeWhileStartUpReadsIsNotMissed) {
  const std::string placement = "[Settings]\r\nLeft=100\r\nTop=100\r\nWidth=6000\r\nHeight=5000\r\n";
  Reloading p(placement + kUpOnly);
  StartChangingTheFileAtALayout(
      p, [&] { return p.sim.window.windowRect.width == 6000; }, placement + kUpAndLeft);
}

}  // namespace
}  // namespace irdesk
