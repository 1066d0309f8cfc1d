// The message log and the button actions on the sim: what each receiver message logs, looks up,
// posts and starts.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/program_state.h"
#include "actions/button_actions.h"
#include "platform/sim/sim_os.h"

namespace irdesk {
namespace {

// Tests that need the OK target store this in Program().OkTarget, and Describe writes a post to it
// as "OK". It is not registered as a window of the sim, so a row that expects a post to it shows
// that the click is posted to the stored handle without a lookup.
constexpr Handle kOkTargetValue = 0x4242;
// The virtual-key code of a letter equals its ASCII code, so 84 is T and the "Top" rows expect
// Ctrl+T.
constexpr uint32_t kT = 84;

enum class To { kTv, kOk };
struct Post {
  To to;
  uint32_t message;
  WParam wParam;
  LParam lParam;
};

// Posts as text, with the two targets written symbolically.
std::string Describe(const std::string& to, uint32_t message, WParam wParam, LParam lParam) {
  // The overloads below both end here, so expected and recorded posts share one format and compare
  // as plain strings. A double click on the OK target, message 0x203, becomes "OK 515 0 0" on both
  // sides.
  return to + " " + std::to_string(message) + " " + std::to_string(wParam) + " " + std::to_string(lParam);
}
std::vector<std::string> Describe(const std::vector<sim::Posted>& posted, Handle tv) {
  std::vector<std::string> seen;
  for (const sim::Posted& p : posted) {
    // The test for 0 matters in rows without a "TV" window, where tv is 0: a post to handle 0 then
    // shows up as "0" instead of passing for a post to "TV". A handle that matches neither target
    // stays a number and so fails the comparison.
    const std::string to = tv != 0 && p.window == tv    ? "TV"
                           : p.window == kOkTargetValue ? "OK"
                                                        : std::to_string(p.window);
    seen.push_back(Describe(to, p.message, p.wParam, p.lParam));
  }
  return seen;
}
std::vector<std::string> Describe(const std::vector<Post>& posts) {
  std::vector<std::string> expected;
  for (const Post& p : posts) {
    expected.push_back(Describe(p.to == To::kTv ? "TV" : "OK", p.message, p.wParam, p.lParam));
  }
  return expected;
}

// Program() holds state that outlives a single test, so both handles are zeroed before each one.
// Without that, a handle left by an earlier test could decide where a click goes or hide a missing
// lookup.
class ButtonActions : public ::testing::Test {
 protected:
  void SetUp() override {
    Program().TvWindow = 0;
    Program().OkTarget = 0;
  }

  // Declared before the ScopedOs that refers to it: members are destroyed in reverse order, so the
  // sim outlives its use as the current system.
  sim::SimOs sim;
  ScopedOs use{sim};
};

struct ActionCase {
  const char16_t* mess;
  bool tvExists;
  std::vector<Post> posts;
};

// Key down comes before key up, both with lParam 1. The comparison is of ordered lists, so a
// swapped pair fails.
std::vector<Post> KeyPair(uint32_t key) { return {{To::kTv, kWmKeyDown, key, 1}, {To::kTv, kWmKeyUp, key, 1}}; }

TEST_F(ButtonActions, RecognitionModeActsOnTheButtonLinesOfTheActionTable) {
  const Post okClick{To::kOk, kWmLButtonDblClk, 0, 0};
  // The count rows can be traced by hand. "0.5" rounds to 0 and acts as a press, while "1.5"
  // rounds to 2, a repeat, which Up ignores. "x" has no number at its start and counts as 0.
  // "A:B:0" splits at the first colon into the name "A", which has no action.
  const std::vector<ActionCase> cases = {
      {u"Left:0\r\n", true, KeyPair(kVkLeft)},
      {u"Left:1\r\n", true, KeyPair(kVkLeft)},
      {u"Left:25\r\n", true, KeyPair(kVkLeft)},
      {u"Right:3\r\n", true, KeyPair(kVkRight)},
      {u"Up:0\r\n", true, KeyPair(kVkUp)},
      {u"Down:0\r\n", true, KeyPair(kVkDown)},
      {u"Top:0\r\n",
       true,
       {{To::kTv, kWmKeyDown, kVkControl, 1},
        {To::kTv, kWmKeyDown, kT, 1},
        {To::kTv, kWmKeyUp, kT, 1},
        {To::kTv, kWmKeyUp, kVkControl, 1}}},
      {u"OK:0\r\n", true, {okClick}},
      {u"OK:0\r\n", false, {okClick}},  // the click does not need "TV"
      // Only Left and Right act on repeats.
      {u"Up:1\r\n", true, {}},
      {u"Off:1\r\n", true, {}},
      {u"OK:1\r\n", true, {}},
      {u"Top:2\r\n", true, {}},
      // Names compare case-sensitively.
      {u"up:0\r\n", true, {}},
      {u"LEFT:0\r\n", true, {}},
      {u"LEFT:4\r\n", true, {}},
      {u"Ok:0\r\n", true, {}},
      // The count is the number at the start of the text behind the first ":", rounded half to even.
      {u"Up:x\r\n", true, KeyPair(kVkUp)},
      {u"Up:0.5\r\n", true, KeyPair(kVkUp)},
      {u"Up:1.5\r\n", true, {}},
      {u"A:B:0\r\n", true, {}},
      {u":Up:0\r\n", true, {}},
      {u":0\r\n", true, {}},
      {u" Device not found.\r\n", true, {}},
      {u"not match 'Up0'\r\n", true, {}},
      // Without "TV" no key is posted.
      {u"Left:0\r\n", false, {}},
      {u"Top:0\r\n", false, {}},
  };
  for (const ActionCase& c : cases) {
    // This sim hides the one of the fixture. Calls and posts start empty in each row, which lets
    // the checks below expect exactly one lookup and compare the whole list of posts.
    sim::SimOs sim;  // a fresh world for every row
    ScopedOs use(sim);
    Program().TvWindow = 0x5555;  // stale: every message in recognition mode refreshes it
    Program().OkTarget = kOkTargetValue;
    // A missing window is expected as handle 0, so the check of TvWindow below also demands that
    // the stale value is replaced by 0 when the lookup finds nothing.
    const Handle tv = c.tvExists ? sim.programs.AddTopLevelWindow("TV") : 0;
    // Narrows each 16-bit character to a char for the trace only. That keeps the text intact
    // because the messages in the table are ASCII.
    const std::string label = std::string(c.mess, c.mess + std::char_traits<char16_t>::length(c.mess));
    SCOPED_TRACE(label + (c.tvExists ? " with TV" : " without TV"));

    HandleReceiverMessage(c.mess, 1, kRecognitionBaud);

    EXPECT_EQ(sim.window.logText, Text(c.mess));
    // The lookup is expected for lines without a button too, such as " Device not found.". The
    // ASSERT ends the test on a wrong count, before the next line indexes the list.
    ASSERT_EQ(sim.CallsNamed("FindWindowA").size(), 1u);
    EXPECT_EQ(sim.CallsNamed("FindWindowA")[0].args, "TV");
    EXPECT_EQ(Program().TvWindow, tv);
    EXPECT_EQ(Describe(sim.programs.posted, tv), Describe(c.posts));
    EXPECT_TRUE(sim.programs.startedProcesses.empty());
  }
}

TEST_F(ButtonActions, TerminalModeOnlyLogs) {
  sim.programs.AddTopLevelWindow("TV");
  Program().OkTarget = kOkTargetValue;
  Program().TvWindow = 0x5555;
  // The values around zero and next to each other show that recognition mode needs an exact match
  // with kRecognitionBaud. A test for sign, magnitude or "not 9600" would let one of them act.
  for (int32_t baud : {9600, 0, -4800, 4801}) {
    for (const char16_t* mess : {u"Up:0\r\n", u"OK:0\r\n", u"Off:0\r\n", u"Left:1\r\n"}) {
      HandleReceiverMessage(mess, 1, baud);
    }
  }
  EXPECT_EQ(sim.Count("FindWindowA"), 0u);
  EXPECT_TRUE(sim.programs.posted.empty());
  EXPECT_TRUE(sim.programs.startedProcesses.empty());
  // The stale handle stays because terminal mode makes no lookup at all.
  EXPECT_EQ(Program().TvWindow, 0x5555);
  // The 24 characters are 6 + 6 + 7 for the first three lines with their line ends, plus 5 for
  // "Left:".
  EXPECT_EQ(sim.window.logText.substr(0, 24), u"Up:0\r\nOK:0\r\nOff:0\r\nLeft:");
}

TEST_F(ButtonActions, LogIsEmptiedOnlyWhenLongerThan6500SixteenBitCharacters) {
  struct LogCase {
    size_t length;
    char16_t fill;
    bool emptied;
  };
  // The limit counts 16-bit characters: 6500 "é" are 13000 bytes in UTF-8 and still within it.
  for (const LogCase& c : {LogCase{6500, u'x', false}, LogCase{6501, u'x', true}, LogCase{6500, u'\u00e9', false},
                           LogCase{6501, u'\u00e9', true}, LogCase{0, u'x', false}}) {
    for (int32_t baud : {kRecognitionBaud, 9600}) {
      SCOPED_TRACE(std::to_string(c.length) + " chars, baud " + std::to_string(baud));
      const Text before(c.length, c.fill);
      sim.window.logText = before;
      HandleReceiverMessage(u"Up:0\r\n", 1, baud);
      // The length is judged before the new line is added: 6500 characters plus the 6 of
      // "Up:0\r\n" leave 6506 in the log, and 6501 leave just the 6 new ones.
      EXPECT_EQ(sim.window.logText, c.emptied ? Text(u"Up:0\r\n") : before + u"Up:0\r\n");
    }
  }
}

TEST_F(ButtonActions, OffStartsTheShutdownCommandOnceWithShowStateNormal) {
  sim.programs.AddTopLevelWindow("TV");
  HandleReceiverMessage(u"Off:0\r\n", 1, kRecognitionBaud);
  ASSERT_EQ(sim.programs.startedProcesses.size(), 1u);
  // The sim is a system with "\" paths: the Windows tool.
  EXPECT_EQ(sim.programs.startedProcesses[0].commandLine, "c:\\windows\\system32\\shutdown.exe -s -f -t 2");
  EXPECT_EQ(sim.programs.startedProcesses[0].showState, 1);
  EXPECT_TRUE(sim.programs.posted.empty());
}

TEST_F(ButtonActions, AShutdownCommandThatCannotStartIsReportedToTheRaiser) {
  sim.programs.startProcessResult = false;
  try {
    HandleReceiverMessage(u"Off:0\r\n", 1, kRecognitionBaud);
    // Reached only if the call returns normally; the test would otherwise pass without having
    // checked a message.
    FAIL() << "no exception";
  } catch (const std::runtime_error& failure) {
    EXPECT_EQ(std::string(failure.what()),
              "Could not start the shutdown command: c:\\windows\\system32\\shutdown.exe -s -f -t 2 (The system cannot "
              "find the file specified.)");
  }
  EXPECT_EQ(sim.window.logText, u"Off:0\r\n");  // logged before the action
  // The sim records the attempt even though it reports failure, so this also shows that the start
  // is not retried.
  EXPECT_EQ(sim.programs.startedProcesses.size(), 1u);
}

}  // namespace
}  // namespace irdesk
