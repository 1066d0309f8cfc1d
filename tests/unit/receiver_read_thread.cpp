// ReadThread: a new receiver, StopRead and destruction, the output reports byte for byte, one
// report read, the read loops, and how a stopped receiver's loop ends without using closed handles.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/program_state.h"
#include "receiver_probe.h"

namespace irdesk {
namespace {

constexpr const char* kReceiverPath = test_support::kReceiverPathLowerCase;
using test_support::ReceiverTest;
using P = ReadThreadProbe;
using sim::Call;

std::vector<uint8_t> Report(std::vector<uint8_t> head, uint8_t filler) {
  head.resize(64, filler);
  return head;
}

class ReadThreadTest : public ReceiverTest {
 protected:
  // Runs StartRead; once the loop would sleep with nothing left to happen, StopRead comes as window
  // input (the user closing the window), from inside the wait.
  void RunUntilIdleThenStop(ReadThread& r, int32_t baud) {
    sim.stallInput = [&r] { r.StopRead(); };
    r.StartRead(baud);
  }
};

// A new receiver holds no handle: stopped before it ever started, it cancels and closes only 0
// (none), twice over, and reports nothing.
TEST_F(ReadThreadTest, StopReadWithoutADeviceReportsNothingAndCanRunAgain) {
  receiver->StopRead();
  receiver->StopRead();
  EXPECT_EQ(P::StopFlag(*receiver), -1);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(P::LastResult(*receiver), 0);
  EXPECT_TRUE(sim.closedHandleUses.empty());
  EXPECT_EQ(sim.CallNames(), (std::vector<std::string>{"CancelIo", "CloseHandle", "CloseHandle", "CloseHandle",
                                                       "CancelIo", "CloseHandle", "CloseHandle", "CloseHandle"}));
  for (const sim::Call& call : sim.calls) EXPECT_EQ(call.args, "0") << call.name;
}

TEST_F(ReadThreadTest, DestructionRaisesClassTerminateThenStopsAgainWithoutClosingAnythingTwice) {
  AddReceiver();
  RunUntilIdleThenStop(*receiver, 9600);
  ASSERT_EQ(sim.OpenHandleCount(), 0u);
  size_t callsAtRaise = 0;
  receiver->ConnectReadMess([&](const Text& mess, int16_t id, const ButtonEvent*) {
    messages.push_back({mess, id});
    callsAtRaise = sim.calls.size();
  });
  const size_t callsBefore = sim.calls.size();
  receiver.reset();

  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, u"Class_Terminate");
  EXPECT_EQ(messages[0].second, 1);
  EXPECT_EQ(callsAtRaise, callsBefore);  // raised before the stop
  EXPECT_EQ(sim.IndexOf("CancelIo", callsBefore), static_cast<ptrdiff_t>(callsBefore));
  for (size_t i = callsBefore; i < sim.calls.size(); ++i) EXPECT_EQ(sim.calls[i].args, "0") << sim.calls[i].name;
  EXPECT_TRUE(sim.closedHandleUses.empty());
}

TEST_F(ReadThreadTest, AFailingHandlerOfClassTerminateDoesNotStopTheTermination) {
  receiver->ConnectReadMess(
      [](const Text&, int16_t, const ButtonEvent*) { throw std::runtime_error("handler failed"); });
  receiver.reset();
  EXPECT_EQ(sim.Count("CancelIo"), 1u);
}

TEST_F(ReadThreadTest, HexConversions) {
  struct Case {
    int32_t value;
    std::u16string hex;
  };
  for (const Case& c : {Case{0, u"00000000"}, Case{9, u"00000009"}, Case{10, u"0000000A"}, Case{4800, u"000012C0"},
                        Case{2147483647, u"7FFFFFFF"}, Case{-1, u"FFFFFFFF"}, Case{-4800, u"FFFFED40"}}) {
    EXPECT_TRUE(P::ToHex8(c.value) == c.hex) << c.value;
  }
  EXPECT_EQ(P::HexToBytes(u"000012C0"), (std::vector<uint8_t>{0x00, 0x00, 0x12, 0xC0}));
  EXPECT_EQ(P::HexToBytes(u"ABC"), (std::vector<uint8_t>{0x0A, 0xBC}));  // odd: "0" in front
}

TEST_F(ReadThreadTest, BaudReportsByteForByte) {
  struct Case {
    int32_t baud;
    std::vector<uint8_t> head;
  };
  const Case cases[] = {{4800, {0xFD, 0x00, 0x00, 0x12, 0xC0}},
                        {115200, {0xFD, 0x00, 0x01, 0xC2, 0x00}},
                        {0, {0xFD, 0, 0, 0, 0}},
                        {9, {0xFD, 0, 0, 0, 9}},
                        {-1, {0xFD, 0xFF, 0xFF, 0xFF, 0xFF}}};
  for (const Case& c : cases) {
    sim.ClearCalls();
    P::SetBaud(*receiver, c.baud);
    ASSERT_EQ(sim.kernel.writes.size(), 1u);
    EXPECT_EQ(sim.kernel.writes[0].bytes, Report(c.head, 0xCC)) << c.baud;
    EXPECT_EQ(sim.kernel.writes[0].handle, 0);
    EXPECT_EQ(P::LastResult(*receiver), 0);  // no device open: the write failed, nothing reported
  }
}

TEST_F(ReadThreadTest, CommandReportsByteForByte) {
  AddReceiver();
  P::OpenDevice(*receiver);
  const Text sixtyTwo(62, u'x');
  struct Case {
    Text text;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {u"", Report({0x02, 0x00}, 0xCC)},
      {u"abc", Report({0x02, 0x03, 0x61, 0x62, 0x63}, 0xCC)},
      {u"\u20ACé", Report({0x02, 0x02, 0x80, 0xE9}, 0xCC)},  // the ANSI codes, not the characters
      {sixtyTwo, Report({0x02, 0x3E}, 'x')},                 // no CC byte left
  };
  for (const Case& c : cases) {
    sim.ClearCalls();
    receiver->SendCommand(c.text);
    ASSERT_EQ(sim.kernel.writes.size(), 1u);
    EXPECT_EQ(sim.kernel.writes[0].bytes, c.bytes) << c.text.size();
    EXPECT_EQ(sim.kernel.writes[0].path, kReceiverPath);
    EXPECT_EQ(P::LastResult(*receiver), 1);
  }
  for (const Text& refused : {Text(63, u'x'), Text(300, u'x'), Text(u"a\u0100")}) {
    sim.ClearCalls();
    EXPECT_THROW(receiver->SendCommand(refused), std::invalid_argument) << refused.size();
    EXPECT_TRUE(sim.kernel.writes.empty());
  }
}

TEST_F(ReadThreadTest, ReadReportUsesOneUnnamedAutoResetEventAndAnOverlappedRead) {
  AddReceiver({sim::MakeReport({0, 1, 'a'}), sim::MakeReport({0, 1, 'b'})});
  P::OpenDevice(*receiver);
  for (uint8_t expected : {'a', 'b'}) {
    EXPECT_TRUE(P::ReadReport(*receiver));
    EXPECT_EQ(P::ReadBuffer(*receiver)[2], expected);
  }
  ASSERT_EQ(sim.Count("CreateEventA"), 1u);
  EXPECT_EQ(sim.CallsNamed("CreateEventA")[0].args, "0, 0, null");  // auto-reset, not signalled, no name
  for (const auto& read : sim.CallsNamed("ReadFile")) {
    EXPECT_EQ(read.args, std::to_string(P::ReadHandle(*receiver)) + ", 64, " + std::to_string(P::ReadEvent(*receiver)) +
                             ", completed");
  }
  EXPECT_EQ(sim.processMessagesCount, 2);  // one pass each, although the read completed at once
}

// Only a read that completed with data delivers a report; every other end of a read leaves none,
// although the record still holds the success of the read before it.
TEST_F(ReadThreadTest, ReadReportCountsOnlyTheBytesOfACompletedRead) {
  using Step = std::function<void(sim::SimOs&, ReadThread&)>;
  struct Row {
    const char* what;
    Step before;  // after a first read that completed with a report
    Step atIdle;  // happens while the program sleeps in the wait
    bool signalled;
    uint32_t received;
  };
  const Step unplug = [](sim::SimOs& s, ReadThread&) { s.kernel.RemoveInterface(kReceiverPath); };
  const Step stop = [](sim::SimOs& s, ReadThread& r) { s.PostInput([&r] { r.StopRead(); }); };  // the user
  const Row rows[] = {
      {"completed",
       [](sim::SimOs& s, ReadThread&) {
         s.kernel.DeliverReport(kReceiverPath, sim::MakeReport({0, 1, 'b'}));
       },
       nullptr, true, 64},
      {"unplugged while pending", nullptr, unplug, true, 0},
      {"cancelled by the stop", nullptr, stop, false, 0},
      {"failed at once on an unplugged device", unplug, stop, false, 0},
      {"no event, so no read",
       [](sim::SimOs& s, ReadThread& r) {
         r.StopRead();  // the event goes with it
         s.kernel.failEventCreates = 1;
         s.InputAtIdle([] {});
       },
       nullptr, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    sim::SimOs caseSim;
    ScopedOs use(caseSim);
    caseSim.kernel.AddInterface({.path = kReceiverPath, .reportsOnOpen = {sim::MakeReport({0, 1, 'a'})}});
    auto r = NewReceiver();
    P::OpenDevice(*r);
    uint32_t received = 0;
    ASSERT_TRUE(P::ReadReport(*r, received));
    ASSERT_EQ(received, 64u);
    if (row.before) row.before(caseSim, *r);
    if (row.atIdle) caseSim.AtIdle([&] { row.atIdle(caseSim, *r); });
    received = 7;
    EXPECT_EQ(P::ReadReport(*r, received), row.signalled);
    EXPECT_EQ(received, row.received);
    r->StopRead();
    r->DisconnectReadMess();
  }
}

// An unplug while a read is pending: that read fails and the next fails at once without signalling,
// so each loop processes nothing more and sleeps in one wait until the stop.
TEST_F(ReadThreadTest, AfterAnUnplugTheLoopsProcessNothingAndSleepUntilStopped) {
  struct Row {
    int32_t baud;
    sim::Report report;
    std::vector<Text> raised;
    Text code;
    int16_t counter;
  };
  const Row rows[] = {
      {9600, sim::MakeReport({0, 1, 'x'}), {u"x"}, u"", 0},
      {4800, sim::MakeReport({0, 3, 0, 1, 2}), {}, u"01", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.baud);
    sim::SimOs caseSim;
    ScopedOs use(caseSim);
    ResetProgramState();
    caseSim.kernel.AddInterface({.path = kReceiverPath, .reportsOnOpen = {row.report}});
    messages.clear();
    auto r = NewReceiver();
    caseSim.AtIdle([&] { caseSim.kernel.RemoveInterface(kReceiverPath); });
    caseSim.stallInput = [&] { r->StopRead(); };
    r->StartRead(row.baud);
    EXPECT_EQ(Texts(), row.raised);
    EXPECT_TRUE(Recognition().CurrentCode == row.code);
    EXPECT_EQ(Recognition().ReportCounter, row.counter);
    // The report, the read the unplug failed, the read that failed at once; the waits: one per read
    // that ended, one that sleeps until the stop, and its failed pass after the stop.
    EXPECT_EQ(caseSim.Count("ReadFile"), 3u);
    EXPECT_EQ(caseSim.CallsNamed("ReadFile").back().result, 0);
    EXPECT_EQ(caseSim.WaitCount(), 4u);
    r->DisconnectReadMess();
  }
}

TEST_F(ReadThreadTest, AReadOnHandleZeroWaitsUntilTheEventIsClosedThenFails) {
  int inputs = 0;
  sim.InputAtIdle([&] { ++inputs; });
  sim.InputAtIdle([&] { ++inputs; });
  sim.InputAtIdle([&] { receiver->StopRead(); });
  EXPECT_FALSE(P::ReadReport(*receiver));
  EXPECT_EQ(sim.CallsNamed("ReadFile")[0].result, 0);
  EXPECT_EQ(sim.CallsNamed("ReadFile")[0].args.substr(0, 3), "0, ");
  EXPECT_EQ(inputs, 2);
  std::vector<int32_t> results;
  for (const auto& w : sim.kernel.waits) results.push_back(w.result);
  EXPECT_EQ(results, (std::vector<int32_t>{1, 1, 1, kWaitFailed}));
  EXPECT_EQ(sim.kernel.waits.back().handles, std::vector<Handle>{0});
  EXPECT_EQ(P::LastResult(*receiver), kWaitFailed);
}

TEST_F(ReadThreadTest, WithoutAnEventNoReadStartsAndTheLoopWaitsForInputInsteadOfSpinning) {
  AddReceiver();
  sim.kernel.failEventCreates = 1;
  sim.InputAtIdle([] {});  // the input that ends the eventless pass
  RunUntilIdleThenStop(*receiver, 9600);
  // First pass: no event, no read, one wait for input only. Second pass: event, read, stop.
  EXPECT_EQ(sim.Count("CreateEventA"), 2u);
  ASSERT_EQ(sim.Count("ReadFile"), 1u);
  EXPECT_LT(sim.IndexOf("CreateEventA", static_cast<size_t>(sim.IndexOf("CreateEventA")) + 1), sim.IndexOf("ReadFile"));
  ASSERT_GE(sim.kernel.waits.size(), 1u);
  EXPECT_TRUE(sim.kernel.waits[0].handles.empty());
  EXPECT_EQ(sim.kernel.waits[0].milliseconds, kInfinite);
  EXPECT_EQ(sim.WaitCount(), 3u);
}

TEST_F(ReadThreadTest, TerminalLoopRaisesThePayloadOfEachReport) {
  std::vector<uint8_t> full(64);
  for (size_t i = 2; i < 64; ++i) full[i] = static_cast<uint8_t>('0' + i % 64);
  const Text payload62 = [&] {
    Text t;
    for (size_t i = 2; i < 64; ++i) t += static_cast<char16_t>(full[i]);
    return t;
  }();
  auto withCount = [&](uint8_t count) {
    sim::Report r{};
    std::copy(full.begin(), full.end(), r.begin());
    r[1] = count;
    return r;
  };
  struct Case {
    const char* name;
    sim::Report report;
    std::vector<Text> raised;
  };
  const Case cases[] = {
      {"ABC", sim::MakeReport({0x07, 3, 'A', 'B', 'C'}), {u"ABC"}},
      {"count 0", sim::MakeReport({0, 0, 'A'}), {}},
      {"NUL byte", sim::MakeReport({0, 3, 'a', 0, 'b'}), {Text(u"a\0b", 3)}},
      {"bytes above 0x7F", sim::MakeReport({0, 3, 0x80, 0xE9, 0xFF}), {u"\u20AC\u00E9\u00FF"}},
      {"count 62", withCount(62), {payload62}},
      // Bytes from 64 on were never received: a larger count takes only the report's own payload.
      {"count 63", withCount(63), {payload62}},
      {"count 189", withCount(189), {payload62}},
      {"count 255", withCount(255), {payload62}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimOs caseSim;
    ScopedOs use(caseSim);
    caseSim.kernel.AddInterface({.path = kReceiverPath, .reportsOnOpen = {c.report}});
    messages.clear();
    auto r = NewReceiver();
    caseSim.stallInput = [&] { r->StopRead(); };
    r->StartRead(9600);
    EXPECT_EQ(Texts(), c.raised);
    for (const auto& m : messages) EXPECT_EQ(m.second, 1);
    EXPECT_TRUE(Recognition().CurrentCode.empty());
    r->DisconnectReadMess();
  }
}

TEST_F(ReadThreadTest, OnlyBaud4800RunsTheCodeLoop) {
  for (int32_t baud : {4800, 0, 9600, 4801, -4800}) {
    SCOPED_TRACE(baud);
    sim::SimOs caseSim;
    ScopedOs use(caseSim);
    ResetProgramState();
    caseSim.kernel.AddInterface({.path = kReceiverPath, .reportsOnOpen = {sim::MakeReport({0, 4, 0, 1, 2, 2})}});
    messages.clear();
    auto r = NewReceiver();
    caseSim.stallInput = [&] { r->StopRead(); };
    r->StartRead(baud);
    if (baud == 4800) {
      // The decoder ran on the report, not on the pass whose read the stop cancelled.
      EXPECT_TRUE(Recognition().CurrentCode == u"011");
      EXPECT_EQ(Recognition().ReportCounter, 1);
      EXPECT_TRUE(messages.empty());
    } else {
      EXPECT_EQ(Texts(), std::vector<Text>{Text(u"\0\x01\x02\x02", 4)});
      EXPECT_EQ(Recognition().ReportCounter, 0);
    }
    r->DisconnectReadMess();
  }
}

TEST_F(ReadThreadTest, StopInsideTheWaitEndsTheLoopAfterOneMorePassWithoutARead) {
  AddReceiver({sim::MakeReport({0, 1, 'x'})});
  RunUntilIdleThenStop(*receiver, 9600);        // returns: the loop has ended
  EXPECT_EQ(Texts(), std::vector<Text>{u"x"});  // the pass after the stop raised nothing
  EXPECT_EQ(sim.Count("ReadFile"), 2u);
  EXPECT_EQ(sim.kernel.completions.back().status, sim::kStatusCancelled);
  // After the stop: the wait's next pass failed on handle 0 (its message processing follows), the
  // cancelled read's outcome (no report, so the terminal step raised nothing), the loop's own
  // message processing, and no further read or wait.
  const size_t stop = static_cast<size_t>(sim.IndexOf("CancelIo"));
  const std::vector<std::string> names = sim.CallNames();
  const std::vector<std::string> after(names.begin() + static_cast<ptrdiff_t>(stop), names.end());
  EXPECT_EQ(after, (std::vector<std::string>{"CancelIo", "CloseHandle", "CloseHandle", "CloseHandle",
                                             "MsgWaitForMultipleObjects", "ProcessMessages", "OverlappedReadResult",
                                             "ProcessMessages"}));
  EXPECT_EQ(sim.kernel.waits.back().result, kWaitFailed);
  EXPECT_EQ(sim.kernel.waits.back().handles, std::vector<Handle>{0});
  EXPECT_EQ(sim.OpenHandleCount(), 0u);
  EXPECT_TRUE(sim.closedHandleUses.empty());
}

TEST_F(ReadThreadTest, StopDuringTheMessageProcessingAfterAReportEndsTheLoopWithoutAnotherRead) {
  AddReceiver({sim::MakeReport({0, 1, 'x'}), sim::MakeReport({0, 1, 'y'})});
  receiver->ConnectReadMess([&](const Text& mess, int16_t id, const ButtonEvent*) {
    messages.push_back({mess, id});
    sim.PostInput([&] { receiver->StopRead(); });  // runs in the pass's message processing
  });
  receiver->StartRead(9600);
  EXPECT_EQ(Texts(), std::vector<Text>{u"x"});
  EXPECT_EQ(sim.Count("ReadFile"), 1u);
  EXPECT_EQ(sim.calls.back().name, "CloseHandle");  // the stop was the last thing the loop did
}

TEST_F(ReadThreadTest, ANotFoundReceiverWaitsWithMessagesUntilStoppedThenEnds) {
  int inputs = 0;
  sim.InputAtIdle([&] { ++inputs; });
  RunUntilIdleThenStop(*receiver, 4800);
  EXPECT_EQ(Texts(), std::vector<Text>{u" Device not found.\r\n"});
  EXPECT_EQ(inputs, 1);
  ASSERT_EQ(sim.kernel.writes.size(), 1u);  // the baud report, on no device
  EXPECT_EQ(sim.kernel.writes[0].handle, 0);
  EXPECT_EQ(sim.Count("ReadFile"), 1u);
  EXPECT_EQ(sim.CallsNamed("ReadFile")[0].result, 0);
  EXPECT_EQ(sim.kernel.waits.back().result, kWaitFailed);
  EXPECT_EQ(sim.OpenHandleCount(), 0u);
  EXPECT_TRUE(sim.closedHandleUses.empty());
}

TEST_F(ReadThreadTest, AHandlerFailureInTheTerminalLoopComesBackOutOfStartReadAndLeavesNoText) {
  AddReceiver({sim::MakeReport({0, 2, 'h', 'i'})});
  receiver->ConnectReadMess([](const Text&, int16_t, const ButtonEvent*) { throw std::runtime_error("log full"); });
  EXPECT_THROW(receiver->StartRead(9600), std::runtime_error);
  EXPECT_TRUE(Recognition().CurrentCode.empty());
  receiver->StopRead();
  EXPECT_EQ(sim.OpenHandleCount(), 0u);
}

// A restart inside the wait (as on device arrival): the old receiver is stopped, a new one runs
// nested and reuses the closed handle values, then stops; the old loop must end without waiting on,
// reading from or closing any of the values that now belong to other objects.
TEST_F(ReadThreadTest, AStoppedReceiverNeverTouchesAHandleValueGivenToANewerObject) {
  AddReceiver();
  std::shared_ptr<ReadThread> second;
  std::vector<Handle> old;
  std::vector<Handle> strangers;
  size_t mark = 0;
  size_t waitMark = 0;
  sim.InputAtIdle([&] {
    old = {P::WriteHandle(*receiver), P::ReadHandle(*receiver), P::ReadEvent(*receiver)};
    receiver->StopRead();
    second = NewReceiver();
    sim.stallInput = [&] { second->StopRead(); };
    second->StartRead(9600);
    // Objects of someone else now hold the old values, signalled.
    for (int i = 0; i < 3; ++i) strangers.push_back(sim.kernel.CreateEventA(true, true, nullptr));
    mark = sim.calls.size();
    waitMark = sim.kernel.waits.size();
  });
  receiver->StartRead(9600);
  receiver.reset();
  second.reset();

  std::sort(old.begin(), old.end());
  ASSERT_EQ(strangers, old);             // every old value was given again
  EXPECT_EQ(sim.Count("ReadFile"), 2u);  // one read per receiver
  for (size_t i = mark; i < sim.calls.size(); ++i) {
    const Call& c = sim.calls[i];
    EXPECT_TRUE(c.name != "ReadFile" && c.name != "WriteFile") << c.name;
    if (c.name == "CancelIo" || c.name == "CloseHandle") {
      EXPECT_EQ(c.args, "0") << c.name;
    }
  }
  ASSERT_GT(sim.kernel.waits.size(), waitMark);
  for (size_t i = waitMark; i < sim.kernel.waits.size(); ++i) {
    EXPECT_EQ(sim.kernel.waits[i].handles, std::vector<Handle>{0});
  }
  for (Handle h : strangers) EXPECT_TRUE(sim.kernel.IsSignalled(h)) << h;  // open, never waited on
  EXPECT_TRUE(sim.closedHandleUses.empty());
}

}  // namespace
}  // namespace irdesk
