// WaitWithMessages: the passes of the wait, the message processing after each, the time limit
// across a wrapping tick count, and the end of a wait whose handle is closed inside it.
#include "receiver/message_pumping_wait.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_os.h"

namespace irdesk {
namespace {

class MsgWaitTest : public ::testing::Test {
 protected:
  sim::SimOs sim;
  ScopedOs installed{sim};
  Handle event = sim.kernel.CreateEventA(false, false, nullptr);

  std::vector<uint32_t> WaitTimes() const {
    std::vector<uint32_t> out;
    for (const auto& w : sim.kernel.waits) out.push_back(w.milliseconds);
    return out;
  }
};

TEST_F(MsgWaitTest, NoTimeLimitReadsNoTickAndProcessesMessagesAfterEveryPass) {
  bool inputRan = false;
  sim.InputAtIdle([&] { inputRan = true; });
  sim.AtIdle([&] { sim.kernel.SignalEvent(event); });

  EXPECT_EQ(WaitWithMessages(-1, &event, 1), 0);
  EXPECT_TRUE(inputRan);
  EXPECT_EQ(sim.Count("GetTickCount"), 0u);
  ASSERT_EQ(sim.kernel.waits.size(), 2u);
  for (const auto& w : sim.kernel.waits) {
    EXPECT_EQ(w.handles, std::vector<Handle>{event});  // resumed with the same handles
    EXPECT_EQ(w.milliseconds, kInfinite);
    EXPECT_EQ(w.wakeMask, 0xFFu);
    EXPECT_FALSE(w.waitAll);
  }
  EXPECT_EQ(sim.kernel.waits[0].result, 1);
  EXPECT_EQ(sim.processMessagesCount, 2);
}

TEST_F(MsgWaitTest, ASignalledEventStillGetsOnePassOfMessageProcessing) {
  sim.kernel.SignalEvent(event);
  bool inputRan = false;
  sim.PostInput([&] { inputRan = true; });
  EXPECT_EQ(WaitWithMessages(-1, &event, 1), 0);
  EXPECT_EQ(sim.processMessagesCount, 1);
  EXPECT_TRUE(inputRan);
}

TEST_F(MsgWaitTest, IntervalZeroWaitsZeroAgainUntilTheTickHasMoved) {
  struct Case {
    uint32_t tickMoveInInput;
    std::vector<uint32_t> waitTimes;
  };
  for (const Case& c : {Case{0, {0, 0}}, Case{1, {0}}}) {
    sim.ClearCalls();
    sim.tick = 5000;
    sim.PostInput([&] { sim.tick += c.tickMoveInInput; });
    EXPECT_EQ(WaitWithMessages(0, &event, 1), kWaitTimeout) << c.tickMoveInInput;
    EXPECT_EQ(WaitTimes(), c.waitTimes) << c.tickMoveInInput;
  }
}

TEST_F(MsgWaitTest, TheTimeLimitHoldsAcrossTheTickCountWrap) {
  sim.tick = 0xFFFFFF00u;
  sim.InputAtIdle([] {}, 0x150);  // input after 0x150 ms, past the wrap
  EXPECT_EQ(WaitWithMessages(0x200, &event, 1), kWaitTimeout);
  EXPECT_EQ(WaitTimes(), (std::vector<uint32_t>{0x200, 0xB0}));  // each pass waits what is left
  EXPECT_EQ(sim.tick, 0x100u);

  // Measured from the call: input that uses up the time ends the wait without another pass.
  sim.ClearCalls();
  sim.tick = 0xFFFFFFF0u;
  sim.InputAtIdle([&] { sim.tick += 0x40; });
  EXPECT_EQ(WaitWithMessages(0x30, &event, 1), kWaitTimeout);
  EXPECT_EQ(sim.kernel.waits.size(), 1u);
}

TEST_F(MsgWaitTest, ANegativeIntervalOtherThanMinusOneHasAlreadyPassed) {
  sim.PostInput([] {});
  EXPECT_EQ(WaitWithMessages(-5, &event, 1), kWaitTimeout);
  EXPECT_TRUE(sim.kernel.waits.empty());
  EXPECT_EQ(sim.PendingInput(), 1u);  // no messages processed either
}

TEST_F(MsgWaitTest, AFailedWaitIsReturnedAfterOnePassOfMessageProcessing) {
  Handle none = 0;
  EXPECT_EQ(WaitWithMessages(-1, &none, 1), kWaitFailed);
  EXPECT_EQ(sim.processMessagesCount, 1);
}

TEST_F(MsgWaitTest, AHandleClosedAndClearedInsideTheWaitEndsItWithoutTheReusedValue) {
  Handle stored = event;
  Handle reused = 0;
  sim.InputAtIdle([&] {
    sim.kernel.CloseHandle(stored);
    stored = 0;
    reused = sim.kernel.CreateEventA(false, true, nullptr);  // another object gets the value, signalled
  });
  EXPECT_EQ(WaitWithMessages(-1, &stored, 1), kWaitFailed);
  EXPECT_EQ(reused, event);
  EXPECT_TRUE(sim.kernel.IsSignalled(reused));  // never waited on
  EXPECT_EQ(sim.kernel.waits.back().handles, std::vector<Handle>{0});
}

}  // namespace
}  // namespace irdesk
