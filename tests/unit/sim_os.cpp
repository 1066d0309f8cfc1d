// The sim backend's own behaviour where a fault would mislead the tests of the system code: handle
// values, the wait's results, and the completion of overlapped reads.
#include "platform/sim/sim_os.h"

#include <gtest/gtest.h>

namespace irdesk::sim {
namespace {

constexpr char kPath[] = "\\\\?\\hid#vid_10c4&pid_8253#1";

class SimOsTest : public ::testing::Test {
 protected:
  SimOs sim;

  Handle OpenRead() {
    sim.kernel.AddInterface({.path = kPath});
    return sim.kernel.CreateFileA(kPath, kGenericRead | kGenericWrite, 3, nullptr, kOpenExisting, kFileFlagOverlapped);
  }
  int32_t WaitOne(Handle event, uint32_t ms) {
    return sim.kernel.MsgWaitForMultipleObjects(1, &event, false, ms, kReadWaitWakeMask);
  }
};

TEST_F(SimOsTest, HandleValuesAreTheLowestFreeAndReusedAfterClose) {
  Handle a = sim.kernel.CreateEventA(false, false, nullptr);
  Handle b = sim.kernel.CreateEventA(false, false, nullptr);
  EXPECT_NE(a, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(sim.kernel.CloseHandle(a), 1);
  EXPECT_EQ(sim.kernel.CloseHandle(a), 0);  // closing twice fails and is noted
  EXPECT_EQ(sim.closedHandleUses, std::vector<Handle>{a});
  Handle set = sim.kernel.SetupDiGetClassDevsA(nullptr, kDigcfPresent | kDigcfDeviceInterface);
  EXPECT_EQ(set, a);  // any new object can get the closed value
  EXPECT_EQ(sim.kernel.CloseHandle(0), 0);
  EXPECT_EQ(sim.closedHandleUses.size(), 1u);  // 0 is never a handle, so no use of a closed one
}

TEST_F(SimOsTest, WaitResults) {
  Handle autoReset = sim.kernel.CreateEventA(false, false, nullptr);
  Handle manual = sim.kernel.CreateEventA(true, true, nullptr);
  Handle both[] = {autoReset, manual};

  EXPECT_EQ(sim.kernel.MsgWaitForMultipleObjects(2, both, false, kInfinite, kReadWaitWakeMask), 1);
  EXPECT_TRUE(sim.kernel.IsSignalled(manual));  // a manual-reset event stays signalled
  sim.kernel.SignalEvent(autoReset);
  EXPECT_EQ(sim.kernel.MsgWaitForMultipleObjects(2, both, false, kInfinite, kReadWaitWakeMask),
            0);                                     // lowest index first
  EXPECT_FALSE(sim.kernel.IsSignalled(autoReset));  // the wait reset it

  EXPECT_EQ(WaitOne(autoReset, 0), kWaitTimeout);
  sim.tick = 0xFFFFFFF0u;
  EXPECT_EQ(WaitOne(autoReset, 100), kWaitTimeout);
  EXPECT_EQ(sim.tick, 0x54u);  // the sleep passed in virtual time, wrapping

  sim.PostInput([] {});
  EXPECT_EQ(WaitOne(autoReset, kInfinite), 1);  // input: count
  sim.kernel.SignalEvent(autoReset);
  EXPECT_EQ(WaitOne(autoReset, kInfinite), 0);  // a handle wins over pending input

  Handle bad[] = {0, 0x7FF0, kInvalidHandle};
  for (Handle h : bad) EXPECT_EQ(WaitOne(h, kInfinite), kWaitFailed) << h;
  Handle mixed[] = {autoReset, 0};
  EXPECT_EQ(sim.kernel.MsgWaitForMultipleObjects(2, mixed, false, 0, kReadWaitWakeMask), kWaitFailed);
}

TEST_F(SimOsTest, AnInfiniteWaitThatNothingCanEndThrowsUnlessAStallInputIsSet) {
  Handle event = sim.kernel.CreateEventA(false, false, nullptr);
  EXPECT_THROW(WaitOne(event, kInfinite), SimStalled);
  EXPECT_THROW(sim.kernel.MsgWaitForMultipleObjects(0, nullptr, false, kInfinite, kReadWaitWakeMask), SimStalled);

  bool ran = false;
  sim.stallInput = [&] { ran = true; };
  EXPECT_EQ(WaitOne(event, kInfinite), 1);
  sim.kernel.ProcessMessages();
  EXPECT_TRUE(ran);
  EXPECT_THROW(WaitOne(event, kInfinite), SimStalled);  // used once

  sim.waitLimit = sim.WaitCount() + 1;
  EXPECT_EQ(WaitOne(event, 0), kWaitTimeout);
  EXPECT_THROW(WaitOne(event, 0), SimStalled);  // a busy loop is caught as well
}

TEST_F(SimOsTest, IdleStepsHappenWhileAWaitSleepsInOrderAndAfterTheirDelay) {
  Handle event = sim.kernel.CreateEventA(false, false, nullptr);
  std::vector<int> order;
  sim.AtIdle([&] { order.push_back(1); }, 30);
  sim.AtIdle([&] { sim.kernel.SignalEvent(event); }, 50);
  EXPECT_EQ(WaitOne(event, 0), kWaitTimeout);  // a 0 ms wait does not sleep
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(WaitOne(event, 40), kWaitTimeout);  // the first step at 30, then 10 ms of the second's delay
  EXPECT_EQ(order, std::vector<int>{1});
  EXPECT_EQ(sim.tick, 40u);
  EXPECT_EQ(WaitOne(event, kInfinite), 0);
  EXPECT_EQ(sim.tick, 80u);

  bool input = false;
  sim.InputAtIdle([&] { input = true; });
  EXPECT_EQ(WaitOne(event, kInfinite), 1);
  EXPECT_FALSE(input);  // window input runs only when messages are processed
  sim.kernel.ProcessMessages();
  EXPECT_TRUE(input);
}

TEST_F(SimOsTest, OverlappedReadCompletesAtOnceOrLaterAndIsCancelledByCancelIoOrClose) {
  Handle device = OpenRead();
  Handle event = sim.kernel.CreateEventA(false, false, nullptr);
  uint8_t buffer[64] = {};
  Overlapped overlapped{};
  overlapped.hEvent = event;
  uint32_t read = 0;

  sim.kernel.DeliverReport(device, MakeReport({0, 3, 'A'}));
  EXPECT_NE(sim.kernel.ReadFile(device, buffer, 64, &read, &overlapped), 0);
  EXPECT_EQ(buffer[2], 'A');
  EXPECT_EQ(read, 64u);
  EXPECT_TRUE(sim.kernel.IsSignalled(event));
  EXPECT_EQ(WaitOne(event, 0), 0);

  EXPECT_EQ(sim.kernel.ReadFile(device, buffer, 64, &read, &overlapped), 0);
  EXPECT_TRUE(sim.kernel.HasPendingRead(device));
  EXPECT_THROW(sim.kernel.ReadFile(device, buffer, 64, &read, &overlapped), SimMisuse);  // same record, still pending
  sim.kernel.DeliverReport(device, MakeReport({0, 1, 'B'}));
  EXPECT_EQ(buffer[2], 'B');
  EXPECT_EQ(overlapped.InternalHigh, 64u);
  EXPECT_EQ(WaitOne(event, 0), 0);

  for (bool byClose : {false, true}) {
    EXPECT_EQ(sim.kernel.ReadFile(device, buffer, 64, &read, &overlapped), 0);
    EXPECT_EQ(byClose ? sim.kernel.CloseHandle(device) : sim.kernel.CancelIo(device), 1);
    EXPECT_EQ(overlapped.Internal, kStatusCancelled);
    EXPECT_EQ(WaitOne(event, 0), 0) << byClose;  // a cancelled read signals its event
  }

  // A read on 0 or a closed handle fails at once and never signals.
  for (Handle h : {Handle{0}, device}) {
    EXPECT_EQ(sim.kernel.ReadFile(h, buffer, 64, &read, &overlapped), 0);
    EXPECT_EQ(WaitOne(event, 0), kWaitTimeout);
  }
}

TEST_F(SimOsTest, APendingReadSignalsItsOwnEventEvenAfterTheHandleValueWasReused) {
  Handle device = OpenRead();
  Handle event = sim.kernel.CreateEventA(false, false, nullptr);
  uint8_t buffer[64] = {};
  Overlapped overlapped{};
  overlapped.hEvent = event;
  sim.kernel.ReadFile(device, buffer, 64, nullptr, &overlapped);
  sim.kernel.CloseHandle(event);
  Handle other = sim.kernel.CreateEventA(false, false, nullptr);
  ASSERT_EQ(other, event);
  sim.kernel.DeliverReport(device, MakeReport({0, 1, 7}));
  EXPECT_FALSE(sim.kernel.IsSignalled(other));
}

TEST_F(SimOsTest, DefaultWindowProcedureAndArrivalDelivery) {
  Handle window = sim.window.CreateMainWindow(6135, 13335, {});
  LParam def = sim.hooks.GetWindowLongA(window, kGwlWndProc);
  ASSERT_NE(def, 0);
  EXPECT_EQ(sim.hooks.CallWindowProcA(def, window, kWmTimer, 1, 2), 0);
  EXPECT_EQ(sim.Count("DefWindowProc"), 1u);

  sim.hooks.DeliverArrival("\\\\?\\HID#Vid_10c4&Pid_8253#x");
  sim.kernel.ProcessMessages();
  EXPECT_EQ(sim.Count("DefWindowProc"), 1u);  // no registration: not delivered
  uint8_t filter[32] = {32, 0, 0, 0, 5};
  ASSERT_NE(sim.hooks.RegisterDeviceNotificationA(window, filter, 32, kDeviceNotifyAllInterfaceClasses), 0);
  sim.hooks.DeliverArrival("\\\\?\\HID#Vid_10c4&Pid_8253#x");
  sim.kernel.ProcessMessages();
  ASSERT_EQ(sim.Count("DefWindowProc"), 2u);
  EXPECT_EQ(sim.calls.back().args.rfind(std::to_string(window) + ", 0x219, 32768, ", 0), 0u) << sim.calls.back().args;
}

}  // namespace
}  // namespace irdesk::sim
