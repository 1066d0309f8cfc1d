// Receiver control on the sim: StartRead and StopReader, the references that keep a running
// receiver alive, restarts on device arrival, and a stack that does not grow with arrivals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_program_fixture.h"
#include "receiver/read_thread.h"
#include "tools/irsim/reports.h"

namespace irdesk {
namespace {

using test_support::kReceiverPath;
using test_support::kSettingsFile;
using test_support::ProgramOnSim;

TEST(ReceiverControl, StartReadRunsOneReceiverUntilStopReaderAndReleasesItAfterItsLoop) {
  ProgramOnSim p;
  p.form->CreateMainWindow();
  p.form->BaudSetting = 4800;
  std::weak_ptr<ReadThread> receiver;
  p.sim.stallInput = [&] {
    receiver = p.form->ReadCls;
    p.form->StopReader();
    EXPECT_EQ(p.form->ReadCls, nullptr);
    EXPECT_FALSE(receiver.expired());  // its loop is still on the stack
  };
  p.form->StartRead();
  EXPECT_TRUE(receiver.expired());
  // The receiver's own message arrived; its "Class_Terminate" did not.
  EXPECT_EQ(p.sim.window.logText, u" Device not found.\r\n");

  p.sim.ClearCalls();
  p.form->StopReader();  // nothing current: nothing happens
  EXPECT_TRUE(p.sim.calls.empty());
}

TEST(ReceiverControl, AnArrivalReplacesTheRunningReceiver) {
  ProgramOnSim p;
  p.sim.SetFile(kSettingsFile, "[COM]\r\nBaud=9600\r\n");
  p.sim.kernel.AddInterface({kReceiverPath});
  std::weak_ptr<ReadThread> first;
  size_t arrivalHandedOn = 0;
  p.Run({[&] { p.sim.kernel.DeliverReport(kReceiverPath, irsim::TextReports("one ")[0]); },
         [&] {
           first = p.form->ReadCls;
           p.sim.hooks.DeliverArrival(kReceiverPath);
         },
         [&] {
           EXPECT_TRUE(first.expired());  // the stopped receiver has ended and is gone
           ASSERT_NE(p.form->ReadCls, nullptr);
           EXPECT_EQ(p.sim.OpenHandleCount(), 3u);  // one receiver's write, read and event handles
           arrivalHandedOn = p.sim.CallsNamed("CallWindowProcA").size();
           p.sim.kernel.DeliverReport(kReceiverPath, irsim::TextReports("two")[0]);
         }});

  // Both receivers' messages, and no "Class_Terminate".
  EXPECT_EQ(p.sim.window.logText, u"one two");
  EXPECT_EQ(p.sim.Count("SetupDiGetClassDevsA"), 2u);
  EXPECT_EQ(arrivalHandedOn, 1u);
  // The old receiver stops, the arrival is handed on, then the new receiver opens the device.
  const ptrdiff_t stop = p.sim.IndexOf("CancelIo");
  const ptrdiff_t handedOn = p.sim.IndexOf("CallWindowProcA");
  const ptrdiff_t restart = p.sim.IndexOf("SetupDiGetClassDevsA", p.sim.IndexOf("SetupDiGetClassDevsA") + 1);
  EXPECT_LT(stop, handedOn);
  EXPECT_LT(handedOn, restart);
  EXPECT_NE(p.sim.calls.at(static_cast<size_t>(handedOn)).args.find(", 0x219, "), std::string::npos);
  EXPECT_EQ(p.sim.OpenHandleCount(), 0u);
  EXPECT_TRUE(p.sim.closedHandleUses.empty());
}

TEST(ReceiverControl, AnArrivalFollowedByTheCloseStartsNoReceiver) {
  ProgramOnSim p;
  p.Run({[&] {
    p.sim.hooks.DeliverArrival(kReceiverPath);
    p.sim.window.UserClose();
  }});
  EXPECT_EQ(p.sim.Count("SetupDiGetClassDevsA"), 1u);
  EXPECT_EQ(p.form->ReadCls, nullptr);
  EXPECT_TRUE(p.sim.window.WindowClosed());
}

TEST(ReceiverControl, TenThousandArrivalsLeaveTheStackDepthBoundedAndOneReceiverRunning) {
  constexpr int kArrivals = 10000;
  ProgramOnSim p;
  p.sim.kernel.AddInterface({kReceiverPath});
  int arrivals = 0;
  int stoppedStillAlive = 0;
  uintptr_t lowest = UINTPTR_MAX;
  uintptr_t highest = 0;
  std::weak_ptr<ReadThread> previous;
  const std::function<void()> step = [&] {
    // This runs from the message pump of the read loop that is running now.
    volatile char marker = 0;
    const auto here = reinterpret_cast<uintptr_t>(&marker);
    lowest = std::min(lowest, here);
    highest = std::max(highest, here);
    if (!previous.expired()) ++stoppedStillAlive;
    previous = p.form->ReadCls;
    if (arrivals < kArrivals) {
      ++arrivals;
      p.sim.hooks.DeliverArrival(kReceiverPath);
    }
  };
  p.Run(std::vector<std::function<void()>>(kArrivals + 1, step));

  EXPECT_EQ(arrivals, kArrivals);
  EXPECT_EQ(p.sim.Count("SetupDiGetClassDevsA"), static_cast<size_t>(kArrivals) + 1);
  EXPECT_EQ(stoppedStillAlive, 0);
  // Nested read loops would take at least a few hundred bytes of stack per arrival.
  EXPECT_LT(highest - lowest, 64u * 1024u);
  EXPECT_EQ(p.sim.OpenHandleCount(), 0u);
  EXPECT_TRUE(p.sim.closedHandleUses.empty());
  EXPECT_TRUE(p.sim.window.WindowClosed());
}

}  // namespace
}  // namespace irdesk
