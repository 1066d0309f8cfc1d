// The wait that wakes for window input, on the Linux backend without a display: thread timers are
// the window input here, and the simulated receiver's socket is the device. Also the events, the
// handle values, the timers and the window procedure that the wait and the pump serve.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <vector>

#include "gtest/gtest.h"
#include "linux_test_support.h"
#include "platform/os.h"

namespace irdesk {
namespace {

using testing::FakeReceiver;
using testing::Report;
using testing::ScopedEnvironment;

// What a timer callback does, set by the test.
std::function<void(uintptr_t id, LParam time)> gOnTimer;
struct TimerCall {
  Handle window;
  uint32_t message;
  WParam id;
};
std::vector<TimerCall> gTimerCalls;

LResult IRDESK_CALLBACK TimerCallback(Handle window, uint32_t message, WParam id, LParam time) {
  gTimerCalls.push_back({window, message, id});
  if (gOnTimer) gOnTimer(id, time);
  return 0;
}

class LinuxWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gTimerCalls.clear();
    gOnTimer = nullptr;
  }
  void TearDown() override { gOnTimer = nullptr; }

  // The simulated receiver opened for reading, with the read's event.
  void OpenReceiver() {
    receiver_.Plug();
    read_ = os_->kernel.CreateFileA(receiver_.socketPath().c_str(), kGenericRead | kGenericWrite, 3, nullptr,
                                    kOpenExisting, kFileFlagOverlapped);
    connection_ = receiver_.Accept();
    ASSERT_GE(connection_, 0);
  }
  int32_t StartRead() {
    overlapped_.hEvent = event_;
    return os_->kernel.ReadFile(read_, buffer_.data(), 64, &bytesRead_, &overlapped_);
  }
  // One pass of the receiver's message-pumping wait: wait, then process messages whatever the
  // result. Returns the results of every pass until one is not "input".
  std::vector<int32_t> WaitWithMessages(uint32_t count = 1) {
    std::vector<int32_t> results;
    for (int pass = 0; pass < 100; ++pass) {
      int32_t result = os_->kernel.MsgWaitForMultipleObjects(count, &event_, false, 3000, kReadWaitWakeMask);
      os_->kernel.ProcessMessages();
      results.push_back(result);
      if (result != static_cast<int32_t>(count)) break;
    }
    return results;
  }

  ScopedEnvironment noDisplay_{"DISPLAY", std::nullopt};
  FakeReceiver receiver_;
  std::unique_ptr<OsServices> os_ = CreateNativeOs();
  Handle read_ = 0;
  int connection_ = -1;
  Handle event_ = os_->kernel.CreateEventA(false, false, "PRINTERWAIT");
  Overlapped overlapped_;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(191, 0);
  uint32_t bytesRead_ = 0;
};

TEST_F(LinuxWaitTest, ReadCompletesAfterTheInputThatArrivedFirstWasProcessed) {
  OpenReceiver();
  ASSERT_EQ(StartRead(), 0);
  // The timer is the input: its callback, run by the pump, makes the device send the report.
  gOnTimer = [&](uintptr_t id, LParam) {
    os_->hooks.KillTimer(0, id);
    FakeReceiver::Send(connection_, Report({0x00, 0x02, 0x11, 0x22}));
  };
  ASSERT_NE(os_->hooks.SetTimer(0, 0, 30, &TimerCallback), 0u);

  EXPECT_EQ(WaitWithMessages(), (std::vector<int32_t>{1, 0}));
  ASSERT_EQ(gTimerCalls.size(), 1u);
  EXPECT_EQ(buffer_[1], 0x02);
  EXPECT_EQ(buffer_[3], 0x22);
}

TEST_F(LinuxWaitTest, ReadThatCompletedAtOnceEndsTheFirstPass) {
  OpenReceiver();
  FakeReceiver::Send(connection_, Report({0x00, 0x01, 0x33}));
  usleep(20000);
  ASSERT_NE(StartRead(), 0);
  EXPECT_EQ(os_->kernel.MsgWaitForMultipleObjects(1, &event_, false, 0, kReadWaitWakeMask), 0);
  EXPECT_EQ(buffer_[2], 0x33);
}

TEST_F(LinuxWaitTest, WaitEndsWhenAHandlerClosesItsEvent) {
  // A read on handle 0 (no device found) fails at once and leaves the event unsignalled; the
  // wait runs until the receiver is stopped from a handler and its event closed.
  EXPECT_EQ(os_->kernel.ReadFile(0, buffer_.data(), 64, &bytesRead_, &overlapped_), 0);
  int ticks = 0;
  gOnTimer = [&](uintptr_t id, LParam) {
    if (++ticks < 3) return;
    os_->hooks.KillTimer(0, id);
    os_->kernel.CloseHandle(event_);
  };
  os_->hooks.SetTimer(0, 0, 10, &TimerCallback);
  EXPECT_EQ(WaitWithMessages(), (std::vector<int32_t>{1, 1, 1, kWaitFailed}));

  // The same with a pending read on a device: the stop cancels and closes everything, the data
  // that comes afterwards goes nowhere.
  event_ = os_->kernel.CreateEventA(false, false, "PRINTERWAIT");
  OpenReceiver();
  ASSERT_EQ(StartRead(), 0);
  Handle readHandle = read_;
  gOnTimer = [&](uintptr_t id, LParam) {
    os_->hooks.KillTimer(0, id);
    os_->kernel.CancelIo(readHandle);
    os_->kernel.CloseHandle(readHandle);
    os_->kernel.CloseHandle(event_);
  };
  os_->hooks.SetTimer(0, 0, 10, &TimerCallback);
  EXPECT_EQ(WaitWithMessages(), (std::vector<int32_t>{1, kWaitFailed}));
  const std::vector<uint8_t> late = Report({0x00, 0x01, 0x44});
  send(connection_, late.data(), late.size(), MSG_NOSIGNAL);  // the program has closed its end
  EXPECT_EQ(os_->kernel.MsgWaitForMultipleObjects(0, nullptr, false, 20, kReadWaitWakeMask), kWaitTimeout);
  EXPECT_EQ(buffer_[2], 0) << "a read of a closed device wrote into the buffer";
}

TEST_F(LinuxWaitTest, FailsAtOnceForWhatItCannotWaitFor) {
  Handle set = os_->kernel.SetupDiGetClassDevsA(nullptr, 0);
  Guid guid;
  os_->kernel.HidD_GetHidGuid(&guid);
  Handle deviceInfoSet = os_->kernel.SetupDiGetClassDevsA(&guid, kDigcfPresent | kDigcfDeviceInterface);
  struct Case {
    const char* what;
    std::vector<Handle> handles;
    bool waitAll;
  };
  const Case cases[] = {
      {"handle 0", {0}, false},
      {"invalid handle", {event_, set}, false},
      {"a handle that is no event", {event_, deviceInfoSet}, false},
      {"more than 63 handles", std::vector<Handle>(64, event_), false},
      {"waiting for all", {event_}, true},
  };
  for (const Case& c : cases) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(os_->kernel.MsgWaitForMultipleObjects(static_cast<uint32_t>(c.handles.size()), c.handles.data(),
                                                    c.waitAll, kInfinite, kReadWaitWakeMask),
              kWaitFailed)
        << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500)) << c.what;
  }
}

TEST_F(LinuxWaitTest, IdleWaitSleeps) {
  OpenReceiver();
  ASSERT_EQ(StartRead(), 0);  // a pending read adds the device to what the wait sleeps on
  const double cpuBefore = test_support::ProcessCpuSeconds() * 1e3;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(os_->kernel.MsgWaitForMultipleObjects(1, &event_, false, 200, kReadWaitWakeMask), kWaitTimeout);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(200));
  // A loose guard against polling, not a performance figure (those are in bench/).
  EXPECT_LT(test_support::ProcessCpuSeconds() * 1e3 - cpuBefore, 20.0);
}

// SIGTERM and SIGINT wake a wait for window input and reach the window from the pump, the second
// while the first is being handled; the process lives on, and the mask is its own again once the
// backend goes.
TEST(LinuxStopSignalsTest, AStopWakesTheWaitAndReachesTheWindowFromThePump) {
  ScopedEnvironment noDisplay("DISPLAY", std::nullopt);
  std::vector<Text> causes;
  bool unloaded = false;
  {
    std::unique_ptr<OsServices> os = CreateNativeOs();
    MainWindowEvents events;
    events.stopRequested = [&](const Text& cause) {
      causes.push_back(cause);
      if (causes.size() == 1) raise(SIGINT);  // comes with the next pump, not inside this one
    };
    events.unload = [&] { unloaded = true; };
    os->window.CreateMainWindow(100, 100, events);
    EXPECT_EQ(os->kernel.MsgWaitForMultipleObjects(0, nullptr, false, 0, kReadWaitWakeMask), kWaitTimeout);
    raise(SIGTERM);
    EXPECT_EQ(os->kernel.MsgWaitForMultipleObjects(0, nullptr, false, 3000, kReadWaitWakeMask), 0);
    os->kernel.ProcessMessages();
    EXPECT_EQ(causes, std::vector<Text>{u"SIGTERM"});
    EXPECT_EQ(os->kernel.MsgWaitForMultipleObjects(0, nullptr, false, 3000, kReadWaitWakeMask), 0);
    os->kernel.ProcessMessages();
    EXPECT_EQ(causes, (std::vector<Text>{u"SIGTERM", u"SIGINT"}));
    EXPECT_FALSE(unloaded) << "the window's handler decides what a stop does";
    os->window.CloseMainWindow();
    os->kernel.ProcessMessages();
    EXPECT_TRUE(unloaded);
  }
  sigset_t blocked;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &blocked), 0);
  EXPECT_FALSE(sigismember(&blocked, SIGTERM));
  EXPECT_FALSE(sigismember(&blocked, SIGINT));
}

TEST_F(LinuxWaitTest, EventsResetAsCreatedAndNamesShareOneEvent) {
  Handle manual = os_->kernel.CreateEventA(true, true, nullptr);
  Handle automatic = os_->kernel.CreateEventA(false, true, nullptr);
  EXPECT_EQ(os_->kernel.MsgWaitForMultipleObjects(1, &manual, false, 0, 0), 0);
  EXPECT_EQ(os_->kernel.MsgWaitForMultipleObjects(1, &manual, false, 0, 0), 0) << "a manual-reset event was reset";
  EXPECT_EQ(os_->kernel.MsgWaitForMultipleObjects(1, &automatic, false, 0, 0), 0);
  EXPECT_EQ(os_->kernel.MsgWaitForMultipleObjects(1, &automatic, false, 0, 0), kWaitTimeout);
  const Handle both[] = {automatic, manual};
  EXPECT_EQ(os_->kernel.MsgWaitForMultipleObjects(2, both, false, 0, 0), 1) << "the index of the signalled handle";

  // A second handle of a named event is the same event: a read signalling one ends a wait on
  // the other. Once every handle is closed, the name makes a new event.
  Handle second = os_->kernel.CreateEventA(true, true, "PRINTERWAIT");
  EXPECT_NE(second, event_);
  EXPECT_EQ(os_->kernel.MsgWaitForMultipleObjects(1, &second, false, 0, 0), kWaitTimeout)
      << "the name made a new event";
  OpenReceiver();
  ASSERT_EQ(StartRead(), 0);
  FakeReceiver::Send(connection_, Report({0x00, 0x01, 0x01}));
  EXPECT_EQ(os_->kernel.MsgWaitForMultipleObjects(1, &second, false, 2000, 0), 0);
  os_->kernel.CloseHandle(second);
  os_->kernel.CloseHandle(event_);
  Handle fresh = os_->kernel.CreateEventA(true, true, "PRINTERWAIT");
  EXPECT_EQ(os_->kernel.MsgWaitForMultipleObjects(1, &fresh, false, 0, 0), 0);
}

TEST_F(LinuxWaitTest, HandleValuesAreNeverNoneAndFreedOnesComeBack) {
  std::vector<Handle> handles;
  for (int i = 0; i < 20; ++i) handles.push_back(os_->kernel.CreateEventA(false, false, nullptr));
  for (Handle h : handles) {
    EXPECT_NE(h, 0);
    EXPECT_NE(h, kInvalidHandle);
  }
  EXPECT_NE(os_->kernel.CloseHandle(handles[5]), 0);
  EXPECT_EQ(os_->kernel.CloseHandle(handles[5]), 0) << "closed twice";
  EXPECT_EQ(os_->kernel.CreateEventA(false, false, nullptr), handles[5]);
  EXPECT_EQ(os_->kernel.CloseHandle(0), 0);
  Guid guid;
  os_->kernel.HidD_GetHidGuid(&guid);
  Handle set = os_->kernel.SetupDiGetClassDevsA(&guid, kDigcfPresent | kDigcfDeviceInterface);
  EXPECT_EQ(os_->kernel.CloseHandle(set), 0) << "a device information set is destroyed, not closed";
  EXPECT_NE(os_->kernel.SetupDiDestroyDeviceInfoList(set), 0);
}

TEST_F(LinuxWaitTest, ThreadTimersTickFromThePumpOnly) {
  uintptr_t first = os_->hooks.SetTimer(0, 0, 20, &TimerCallback);
  uintptr_t second = os_->hooks.SetTimer(0, 0, 20, &TimerCallback);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  EXPECT_NE(first, second);
  EXPECT_EQ(os_->hooks.SetTimer(12345, 0, 20, &TimerCallback), 0u) << "a window that does not exist";

  // The first callback kills the second timer: it must not fire in the same pass.
  gOnTimer = [&](uintptr_t id, LParam) {
    if (id == first) os_->hooks.KillTimer(0, second);
  };
  EXPECT_EQ(os_->kernel.MsgWaitForMultipleObjects(1, &event_, false, 1000, kReadWaitWakeMask), 1);
  EXPECT_TRUE(gTimerCalls.empty()) << "a timer fired inside the wait";
  usleep(5000);  // both are due now
  os_->kernel.ProcessMessages();
  ASSERT_EQ(gTimerCalls.size(), 1u);
  EXPECT_EQ(gTimerCalls[0].window, 0);
  EXPECT_EQ(gTimerCalls[0].message, kWmTimer);
  EXPECT_EQ(gTimerCalls[0].id, first);

  EXPECT_EQ(os_->hooks.KillTimer(0, second), 0) << "already killed";
  EXPECT_NE(os_->hooks.KillTimer(0, first), 0);
  EXPECT_EQ(os_->kernel.MsgWaitForMultipleObjects(1, &event_, false, 100, kReadWaitWakeMask), kWaitTimeout);
  os_->kernel.ProcessMessages();
  EXPECT_EQ(gTimerCalls.size(), 1u) << "a killed timer fired";

  uintptr_t third = os_->hooks.SetTimer(0, 0, 10, &TimerCallback);
  EXPECT_EQ(os_->hooks.SetTimer(0, third, 10, &TimerCallback), third) << "naming a thread timer replaces it";
  constexpr uint32_t kQsTimer = 0x10;
  EXPECT_EQ(os_->kernel.MsgWaitForMultipleObjects(0, nullptr, false, 50, kReadWaitWakeMask & ~kQsTimer), kWaitTimeout)
      << "a due timer woke a wait that does not wait for timers";
  EXPECT_NE(os_->hooks.KillTimer(0, third), 0);
  EXPECT_EQ(os_->hooks.KillTimer(0, third), 0) << "replacing made a second timer";
}

// A callback that pumps runs a pass of its own inside the outer one: each due timer still fires
// once, and the outer pass goes on through its own list.
TEST_F(LinuxWaitTest, ThreadTimerCallbackThatPumpsFiresEachDueTimerOnce) {
  const uintptr_t first = os_->hooks.SetTimer(0, 0, 20, &TimerCallback);
  const uintptr_t second = os_->hooks.SetTimer(0, 0, 20, &TimerCallback);
  const uintptr_t third = os_->hooks.SetTimer(0, 0, 20, &TimerCallback);
  int nested = 0;
  gOnTimer = [&](uintptr_t id, LParam) {
    if (id == first && nested++ == 0) os_->kernel.ProcessMessages();
  };
  ASSERT_EQ(os_->kernel.MsgWaitForMultipleObjects(1, &event_, false, 1000, kReadWaitWakeMask), 1);
  usleep(5000);  // all three are due
  os_->kernel.ProcessMessages();
  std::vector<uintptr_t> fired;
  for (const auto& call : gTimerCalls) fired.push_back(call.id);
  EXPECT_EQ(fired, (std::vector<uintptr_t>{first, second, third}));
  for (uintptr_t id : {first, second, third}) EXPECT_NE(os_->hooks.KillTimer(0, id), 0);
}

int gProcCalls = 0;
LResult IRDESK_CALLBACK CountingProc(Handle, uint32_t message, WParam, LParam) {
  ++gProcCalls;
  return static_cast<LResult>(message) + 1;
}

TEST_F(LinuxWaitTest, WindowProcedureCanBeReadReplacedAndCalled) {
  Handle window = os_->window.CreateMainWindow(6135, 13335, {});
  ASSERT_NE(window, 0);
  EXPECT_EQ(os_->window.CreateMainWindow(6135, 13335, {}), 0) << "the program has one window";
  LParam original = os_->hooks.GetWindowLongA(window, kGwlWndProc);
  ASSERT_NE(original, 0);
  EXPECT_EQ(os_->hooks.CallWindowProcA(original, 0, kWmTimer, 1, 2), 0) << "the backend's own procedure";
  EXPECT_EQ(os_->hooks.SetWindowLongA(window, kGwlWndProc, reinterpret_cast<LParam>(&CountingProc)), original);
  EXPECT_EQ(os_->hooks.GetWindowLongA(window, kGwlWndProc), reinterpret_cast<LParam>(&CountingProc));
  gProcCalls = 0;
  EXPECT_EQ(os_->hooks.CallWindowProcA(os_->hooks.GetWindowLongA(window, kGwlWndProc), window, kWmDeviceChange, 0, 0),
            static_cast<LResult>(kWmDeviceChange) + 1);
  EXPECT_EQ(gProcCalls, 1);
  EXPECT_EQ(os_->hooks.SetWindowLongA(window, kGwlWndProc, original), reinterpret_cast<LParam>(&CountingProc));
  EXPECT_EQ(os_->hooks.GetWindowLongA(window + 1, kGwlWndProc), 0);

  // A timer of the window without a callback reaches the window's procedure with its own id.
  os_->hooks.SetWindowLongA(window, kGwlWndProc, reinterpret_cast<LParam>(&CountingProc));
  gProcCalls = 0;
  EXPECT_EQ(os_->hooks.SetTimer(window, 7, 10, nullptr), 7u);
  EXPECT_EQ(os_->kernel.MsgWaitForMultipleObjects(0, nullptr, false, 1000, kReadWaitWakeMask), 0);
  os_->kernel.ProcessMessages();
  EXPECT_EQ(gProcCalls, 1);
  EXPECT_NE(os_->hooks.KillTimer(window, 7), 0);
  EXPECT_EQ(os_->hooks.KillTimer(0, 7), 0) << "a window's timer is no thread timer";
  os_->hooks.SetWindowLongA(window, kGwlWndProc, original);
  EXPECT_EQ(os_->hooks.GetWindowLongA(window, -16), 0);
  EXPECT_EQ(os_->hooks.CallWindowProcA(0, window, kWmTimer, 0, 0), 0);
}

}  // namespace
}  // namespace irdesk
