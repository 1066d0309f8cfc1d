// The timing of presses on a virtual clock: presses and repeats at given times, the timer fired
// exactly when the timing asks for it, and what ran when.
#include "actions/press_timing.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace irdesk {
namespace {

// The letter serves as the key code and as the mark by which Play names the action in its output.
// A pace makes the action repeat even if repeat is left false, so a paced key cannot be built with
// its repeats switched off.
ButtonAction Key(char letter, bool repeat = false, std::optional<RepeatPace> pace = std::nullopt) {
  ButtonAction action;
  action.kind = ActionKind::kKey;
  action.chord.key = static_cast<uint32_t>(letter);
  action.repeat = repeat || pace.has_value();
  action.pace = pace;
  return action;
}

// The buttons of the cases: plain P, hold H, double D, and keys that repeat.
PressBinding BindingOf(const std::string& name) {
  // A name without a branch gives an empty binding, so a misspelled name in a case shows up as
  // missing actions. Bindings without a hold or a double press act at once; the others make the
  // timing wait.
  PressBinding binding;
  if (name == "Hold") {
    binding.action = Key('P');
    binding.hold = TimedAction{Key('H'), 600};
  } else if (name == "Twice") {
    binding.action = Key('P');
    binding.twice = TimedAction{Key('D'), 350};
  } else if (name == "Both") {
    binding.action = Key('P');
    binding.hold = TimedAction{Key('H'), 600};
    binding.twice = TimedAction{Key('D'), 350};
  } else if (name == "TwiceRepeats") {
    binding.action = Key('R', true);
    binding.twice = TimedAction{Key('D'), 350};
  } else if (name == "Paced") {
    binding.action = Key('V', true, RepeatPace{400, 120});
  } else if (name == "Plain") {
    binding.action = Key('X', true);
  } else if (name == "HoldOnly") {
    binding.hold = TimedAction{Key('H'), 600};  // no plain action: a short press does nothing
  }
  return binding;
}

struct Signal {
  uint32_t at;  // ms from the start
  std::string name;
  int16_t count;  // 0: a press
};

// Presses of name at the times, each followed by repeats every 110 ms up to heldUntil.
std::vector<Signal> Held(const std::string& name, uint32_t at, uint32_t heldUntil) {
  // Held("Hold", 0, 550) gives the press at 0 and repeats 1 to 5 at 110, 220, 330, 440 and 550.
  // With heldUntil equal to at there is only the press.
  std::vector<Signal> signals{{at, name, 0}};
  int16_t count = 0;
  for (uint32_t t = at + 110; t <= heldUntil; t += 110) signals.push_back({t, name, ++count});
  return signals;
}

// The parts are appended without sorting. They must be given in order of time, because Play moves
// its clock along the list as it stands.
std::vector<Signal> Join(std::initializer_list<std::vector<Signal>> parts) {
  std::vector<Signal> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// "TIME LETTER KIND COUNT" for every action, TIME from the start.
std::vector<std::string> Play(const std::vector<Signal>& signals, uint32_t start) {
  // Each signal is played in two steps: first the timer runs for dues that lie before it, then the
  // signal itself is passed on. Whatever either step returns is noted with the time at which it
  // ran.
  PressTiming timing;
  std::vector<std::string> ran;
  auto note = [&](const std::vector<PressRun>& runs, uint32_t now) {
    for (const PressRun& run : runs) {
      ran.push_back(std::to_string(now - start) + " " + std::string(1, static_cast<char>(run.action.chord.key)) + " " +
                    PressKindWord(run.kind) + " " + std::to_string(run.count));
    }
  };
  auto fireUntil = [&](uint32_t until) {
    // The timer fires when asked for; never more often than there are dues.
    for (int guard = 0; guard < 100; ++guard) {
      const std::optional<uint32_t> due = timing.NextDue();
      // The signed difference keeps the order right across the wrap of the tick count. With a due
      // at 0xFFFFFFFE and until at 5, the difference is 7, so the timer fires, where a plain
      // comparison would call the due later.
      if (!due || static_cast<int32_t>(until - *due) < 0) return;
      note(timing.Advance(*due), *due);
    }
    ADD_FAILURE() << "the timing keeps asking for the timer";
  };
  for (const Signal& signal : signals) {
    const uint32_t now = start + signal.at;
    // Stops 1 ms short of the signal, so that a due at the very same time is left for the signal
    // to meet first.
    fireUntil(now - 1);
    Text name(signal.name.begin(), signal.name.end());
    if (signal.count == 0) {
      note(timing.Press(name, BindingOf(signal.name), now), now);
    } else {
      // The binding is passed as a lookup instead of a value: a repeat that belongs to a known
      // press keeps the binding of that press, and the lookup serves a repeat whose press was not
      // seen.
      note(timing.Repeat(name, signal.count, now, [&] { return BindingOf(signal.name); }), now);
    }
  }
  // Runs out the waits still open after the last signal, far beyond the times in the cases. After
  // that nothing may be pending, or the timer would keep being requested with no button in use.
  fireUntil(start + 100000);
  EXPECT_FALSE(timing.NextDue().has_value());
  return ran;
}

struct Case {
  const char* what;
  std::vector<Signal> signals;
  std::vector<std::string> ran;
};

TEST(PressTiming, EachPressRunsOnlyItsOwnActionAtItsTime) {
  // A press counts as ended 200 ms after its last signal: held to 550, Hold runs P at 750. With a
  // double press as well, the later limit decides, so Both held to 110 waits until 350, not 310.
  // For Paced with a delay of 400 and a rate of 120, the repeat at 440 is the first to run, 550
  // comes only 110 after it and is dropped, and 660 runs.
  const std::vector<Case> cases = {
      {"a short press of a button with a hold acts once it has ended", Held("Hold", 0, 0), {"200 P press 0"}},
      {"held: the hold comes with the first repeat after its time, once", Held("Hold", 0, 1500), {"660 H hold 6"}},
      {"released before the hold's time: the plain action", Held("Hold", 0, 550), {"750 P press 0"}},
      {"a hold with no plain action: a short press does nothing", Held("HoldOnly", 0, 220), {}},
      {"one press of a button with a double press waits for its time", Held("Twice", 0, 0), {"350 P press 0"}},
      {"two presses within the time: the double press only",
       Join({Held("Twice", 0, 0), Held("Twice", 200, 200)}),
       {"200 D double 0"}},
      {"a second press after the time: two single presses",
       Join({Held("Twice", 0, 0), Held("Twice", 400, 400)}),
       {"350 P press 0", "750 P press 0"}},
      {"a third press begins anew",
       Join({Held("Twice", 0, 0), Held("Twice", 200, 200), Held("Twice", 400, 400)}),
       {"200 D double 0", "750 P press 0"}},
      {"held past the double press's time: a single press, its repeats withheld",
       Held("Twice", 0, 770),
       {"350 P press 0"}},
      {"a plain action that repeats does so once the double press's time is over",
       Held("TwiceRepeats", 0, 660),
       {"350 R press 0", "440 R repeat 4", "550 R repeat 5", "660 R repeat 6"}},
      {"hold and double: a short press", Held("Both", 0, 110), {"350 P press 0"}},
      {"hold and double: two presses", Join({Held("Both", 0, 110), Held("Both", 250, 250)}), {"250 D double 0"}},
      {"hold and double: a hold that crosses the double press's time", Held("Both", 0, 900), {"660 H hold 6"}},
      {"hold and double: released after the double press's time", Held("Both", 0, 440), {"640 P press 0"}},
      {"a late repeat after the press was taken as ended changes nothing",
       {{0, "Hold", 0}, {110, "Hold", 1}, {420, "Hold", 2}, {530, "Hold", 3}, {640, "Hold", 4}},
       {"310 P press 0"}},
      {"paced repeats: none before the delay, then at most one per rate",
       Held("Paced", 0, 990),
       {"0 V press 0", "440 V repeat 4", "660 V repeat 6", "880 V repeat 8"}},
      {"a button with neither acts at once, on every repeat",
       Held("Plain", 0, 220),
       {"0 X press 0", "110 X repeat 1", "220 X repeat 2"}},
      {"another button's press ends the press: its plain action runs first",
       Join({Held("Hold", 0, 110), Held("Plain", 150, 150)}),
       {"150 P press 0", "150 X press 0"}},
      {"another button's press ends the wait for a second press",
       Join({Held("Twice", 0, 0), Held("Plain", 100, 100)}),
       {"100 P press 0", "100 X press 0"}},
      {"a repeat of a press never seen acts from its binding",
       {{0, "Plain", 3}, {110, "Plain", 4}},
       {"0 X repeat 3", "110 X repeat 4"}},
      {"a repeat of an unseen press of a held button does nothing", {{0, "Hold", 3}, {110, "Hold", 4}}, {}},
  };
  // The tick count wraps every 49.7 days: a press just before it is timed as any other.
  for (uint32_t start : {0u, 0xFFFFFF00u}) {
    // The second start lies 256 ms before the wrap, so a due at 350 falls on tick 94. Expected
    // times are relative to the start, and both passes must therefore give the same list.
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", start " + std::to_string(start));
      EXPECT_EQ(Play(c.signals, start), c.ran);
    }
  }
}

TEST(PressTiming, ARunCarriesTheTargetsOfItsPressAndClearForgetsIt) {
  PressTiming timing;
  PressBinding binding = BindingOf("Hold");
  binding.defaultTarget = u"Kodi";
  // Set to a value of its own, like the default target above, to show that both travel from the
  // press to the run unchanged.
  binding.front = 42;
  EXPECT_TRUE(timing.Press(u"Hold", binding, 1000).empty());
  ASSERT_EQ(timing.NextDue(), std::optional<uint32_t>(1200));
  // A repeat keeps the press's binding, whatever a lookup would give now.
  EXPECT_TRUE(timing.Repeat(u"Hold", 1, 1100, [] { return PressBinding{}; }).empty());
  // The repeat at 1100 moved the end of the press from 1200 to 1300, which is still short of the
  // 600 ms for a hold, so the plain action is the one run.
  const std::vector<PressRun> runs = timing.Advance(1300);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].name, u"Hold");
  EXPECT_EQ(runs[0].defaultTarget, u"Kodi");
  EXPECT_EQ(runs[0].front, 42);

  // Without the Clear below, this press would run its plain action at 2350. Advancing to 5000
  // passes that time and shows that the wait was dropped, not merely hidden from NextDue.
  EXPECT_TRUE(timing.Press(u"Twice", BindingOf("Twice"), 2000).empty());
  timing.Clear();
  EXPECT_FALSE(timing.NextDue().has_value());
  EXPECT_TRUE(timing.Advance(5000).empty());
}

}  // namespace
}  // namespace irdesk
