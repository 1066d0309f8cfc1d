// The window-watch component on the sim: the timer-driven lookup of the watch list, the reports
// through EventMsg, detaching, and the main window's handler that sets OkTarget.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/program_state.h"
#include "actions/button_actions.h"
#include "actions/watch_component.h"
#include "platform/sim/sim_os.h"

namespace irdesk {
namespace {

// Drives a WatchManager on the simulated system and checks what its timer-driven lookups report. A
// test attaches the shared source, sets the name list and the period, then fires the timers and
// pumps messages. Each report comes back through the handler connected in SetUp, which records it
// in events and hands it to TakeWatchReport, so the chain ends in Program().OkTarget. The last
// test skips the manager and feeds texts and ids straight to TakeWatchReport.
class WatchComponent : public ::testing::Test {
 protected:
  void SetUp() override {
    // The target is program-wide state that outlives a test; the report test below, for one,
    // leaves it non-zero.
    Program().OkTarget = 0;
    source->Connect([this](const Text& strMessage, int32_t ID) {
      events.emplace_back(strMessage, ID);
      TakeWatchReport(strMessage, ID);
    });
  }

  // An ASSERT that fails in here returns from this helper only, so the calling test still runs on.
  void AttachAsTheMainWindowDoes() {
    int16_t attached = 0;
    ASSERT_EQ(manager.AttachSource(source, 100, &attached), kSOk);
    EXPECT_EQ(attached, -1);
    ASSERT_EQ(manager.SetWatchList(u"TV;VLC DirectX video"), kSOk);
    ASSERT_EQ(manager.SetWatchValue(100), kSOk);
  }
  // One period: every live timer fires once from the message pump.
  void Period() {
    sim.hooks.FireTimers();
    sim.kernel.ProcessMessages();
  }
  // Decimal digits are plain ASCII, so widening them one by one gives the exact text a report
  // carries.
  static Text Decimal(Handle h) {
    const std::string s = std::to_string(h);
    return Text(s.begin(), s.end());
  }

  sim::SimOs sim;
  // Members go in reverse order: this must follow sim, which it refers to, and precede the
  // manager, which still needs the system while it stops its timer.
  ScopedOs use{sim};
  WatchManager manager;  // declared after the sim: it stops its timer before the sim goes
  std::shared_ptr<WatchSource> source = std::make_shared<WatchSource>();
  std::vector<std::pair<Text, int32_t>> events;
};

TEST_F(WatchComponent, ReportsTheWindowFoundOnceThroughEventMsgAndSetsOkTarget) {
  const Handle tv = sim.programs.AddTopLevelWindow("TV");
  AttachAsTheMainWindowDoes();
  ASSERT_EQ(sim.hooks.timers.size(), 1u);
  EXPECT_EQ(sim.hooks.timers[0].window, 0);
  EXPECT_EQ(sim.hooks.timers[0].milliseconds, 100u);
  EXPECT_TRUE(events.empty());  // nothing before the first period

  Period();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], std::make_pair(Decimal(tv), kWindowFoundId));
  EXPECT_EQ(Program().OkTarget, tv);

  Period();
  Period();
  EXPECT_EQ(events.size(), 1u);  // the same window is not reported again
}

TEST_F(WatchComponent, ReportsEachChangeToAnotherWindowButNotAWindowGoing) {
  AttachAsTheMainWindowDoes();
  Period();
  EXPECT_TRUE(events.empty());  // no window yet
  // The names are looked up in their order.
  ASSERT_EQ(sim.CallsNamed("FindWindowAsKnown").size(), 2u);
  EXPECT_EQ(sim.CallsNamed("FindWindowAsKnown")[0].args, "TV");
  EXPECT_EQ(sim.CallsNamed("FindWindowAsKnown")[1].args, "VLC DirectX video");

  const Handle vlc = sim.programs.AddTopLevelWindow("VLC DirectX video");
  Period();
  const Handle tv = sim.programs.AddTopLevelWindow("TV");
  // Both windows exist now. TV comes first in the list, so its handle replaces that of VLC as the
  // one reported.
  Period();  // the first name wins
  sim.programs.RemoveTopLevelWindow(tv);
  sim.programs.RemoveTopLevelWindow(vlc);
  Period();  // gone: not reported, the last window stays the target
  EXPECT_EQ(Program().OkTarget, tv);
  // The name is the same but the window is another one, and it is the handle that counts: a third
  // report follows.
  const Handle tv2 = sim.programs.AddTopLevelWindow("TV");
  Period();

  const std::vector<std::pair<Text, int32_t>> expected = {{Decimal(vlc), 3}, {Decimal(tv), 3}, {Decimal(tv2), 3}};
  EXPECT_EQ(events, expected);
  EXPECT_EQ(Program().OkTarget, tv2);
}

TEST_F(WatchComponent, SkipsEmptyNamesOfTheWatchList) {
  int16_t attached = 0;
  manager.AttachSource(source, 100, &attached);
  // The text splits into four parts, three of them empty, so a period must make exactly one
  // lookup.
  manager.SetWatchList(u";;TV;");
  // Drops the calls recorded while attaching, so that the count covers the one period alone.
  sim.ClearCalls();
  Period();
  ASSERT_EQ(sim.CallsNamed("FindWindowAsKnown").size(), 1u);
  EXPECT_EQ(sim.CallsNamed("FindWindowAsKnown")[0].args, "TV");
}

TEST_F(WatchComponent, DetachSourceStopsWatching) {
  sim.programs.AddTopLevelWindow("TV");
  AttachAsTheMainWindowDoes();
  Period();
  const uintptr_t timer = sim.hooks.timers.at(0).id;

  auto other = std::make_shared<WatchSource>();
  // An unlikely start value shows that a refused detach leaves the output untouched.
  int32_t reported = -7;
  EXPECT_EQ(manager.DetachSource(other, &reported), kSFalse);  // not the attached one
  EXPECT_EQ(sim.hooks.timers.size(), 1u);
  EXPECT_EQ(reported, -7);

  EXPECT_EQ(manager.DetachSource(source, &reported), kSOk);
  // The one period before this gave one report, and the detach hands back 1.
  EXPECT_EQ(reported, 1);
  EXPECT_TRUE(sim.hooks.timers.empty());
  EXPECT_EQ(sim.CallsNamed("KillTimer").back().args, "0, " + std::to_string(timer));

  sim.ClearCalls();
  sim.programs.AddTopLevelWindow("TV");
  // Fires the id that was just killed, as a late tick would: with a second TV window to find,
  // there must still be neither a lookup nor a report.
  sim.hooks.FireTimer(timer);
  sim.kernel.ProcessMessages();
  EXPECT_EQ(sim.Count("FindWindowAsKnown"), 0u);
  EXPECT_EQ(events.size(), 1u);
  EXPECT_EQ(manager.DetachSource(source, &reported), kSFalse);  // a second detach changes nothing
}

TEST_F(WatchComponent, SetWatchValueSetsThePeriodAndBadArgumentsAreRefused) {
  AttachAsTheMainWindowDoes();
  EXPECT_EQ(manager.SetWatchValue(250), kSOk);
  // The new period replaces the old timer; a second one beside it would double the lookups.
  ASSERT_EQ(sim.hooks.timers.size(), 1u);
  EXPECT_EQ(sim.hooks.timers[0].milliseconds, 250u);
  EXPECT_EQ(manager.SetWatchValue(0), kEInvalidArg);
  EXPECT_EQ(sim.hooks.timers[0].milliseconds, 250u);

  // Starts at 5 so that the 0 after each refused attach is seen to be written, not left over.
  int16_t attached = 5;
  WatchManager second;
  EXPECT_EQ(second.AttachSource(nullptr, 100, &attached), kEPointer);
  EXPECT_EQ(attached, 0);
  EXPECT_EQ(second.AttachSource(source, 0, &attached), kEInvalidArg);
  sim.hooks.failSetTimer = true;
  EXPECT_EQ(second.AttachSource(source, 100, &attached), kEFail);
  EXPECT_EQ(attached, 0);
  int32_t reported = 0;
  // The attach that failed at its timer must not have kept the source, or this would return kSOk.
  EXPECT_EQ(second.DetachSource(source, &reported), kSFalse);  // nothing was attached
}

TEST(WatchReport, SetsOkTargetFromTheDecimalTextOfId3Only) {
  struct Case {
    const char16_t* text;
    int32_t id;
    Handle expected;
  };
  // Not zero, so that an ignored report can be told from the text "0", which does set the target
  // to 0.
  constexpr Handle kBefore = 77;
  // The accepted texts reach both ends of the 32-bit range: 2147483647 is taken, while 2147483648,
  // one more, leaves 77. Trailing letters, a lone minus sign and an empty text are refused as a
  // whole, so "12x" does not become 12.
  for (const Case& c :
       {Case{u"131088", 3, 131088}, Case{u"0", 3, 0}, Case{u"-5", 3, -5}, Case{u"2147483647", 3, 2147483647},
        Case{u"-2147483648", 3, -2147483647 - 1}, Case{u"131088", 2, kBefore}, Case{u"131088", 0, kBefore},
        Case{u"", 3, kBefore}, Case{u"-", 3, kBefore}, Case{u"12x", 3, kBefore}, Case{u"TV", 3, kBefore},
        Case{u"2147483648", 3, kBefore}, Case{u"99999999999999999999", 3, kBefore}}) {
    // Set again in each round, since an accepted case leaves its own number behind.
    Program().OkTarget = kBefore;
    TakeWatchReport(c.text, c.id);
    EXPECT_EQ(Program().OkTarget, c.expected)
        << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)) << " id " << c.id;
  }
}

}  // namespace
}  // namespace irdesk
