// The window-message hook on the sim: the tick step, the arrival test on the record's bytes, and
// every message handed on to the previous procedure with its result returned.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/program_state.h"
#include "app_program_fixture.h"

namespace irdesk {
namespace {

using test_support::kReceiverPath;
using test_support::ProgramOnSim;

using Message = std::tuple<Handle, uint32_t, WParam, LParam>;
std::vector<Message> handedOn;
constexpr LResult kPreviousResult = 0x5A5A;

LResult IRDESK_CALLBACK PreviousProc(Handle window, uint32_t message, WParam wParam, LParam lParam) {
  handedOn.emplace_back(window, message, wParam, lParam);
  return kPreviousResult;
}

// A DEV_BROADCAST record: size field, device type, reserved, class GUID, then name bytes, NUL.
std::vector<uint8_t> ArrivalRecord(uint32_t type, const std::string& name, std::optional<uint32_t> sizeField = {}) {
  std::vector<uint8_t> record(28 + name.size() + 1, 0);
  const uint32_t size = sizeField.value_or(static_cast<uint32_t>(record.size()));
  std::memcpy(record.data(), &size, 4);
  std::memcpy(record.data() + 4, &type, 4);
  std::memcpy(record.data() + 28, name.data(), name.size());
  return record;
}

TEST(Hook, ATimerTickRunsTheTickStepAndIsHandedOn) {
  ProgramOnSim p;
  Program().PrevWndProc = reinterpret_cast<LParam>(&PreviousProc);
  handedOn.clear();
  Recognition().IdleTicks = 3;
  Recognition().RepeatArmed = -1;
  EXPECT_EQ(HookProc(0, kWmTimer, 9, 12345), kPreviousResult);
  EXPECT_EQ(Recognition().IdleTicks, 4);
  EXPECT_EQ(Recognition().RepeatArmed, 0);  // more than three ticks since the match
  EXPECT_EQ(handedOn, (std::vector<Message>{{0, kWmTimer, 9, 12345}}));

  // Any other message is only handed on.
  EXPECT_EQ(HookProc(0x10010, 0x000F, 1, 2), kPreviousResult);
  EXPECT_EQ(Recognition().IdleTicks, 4);
  EXPECT_EQ(handedOn.back(), (Message{0x10010, 0x000F, 1, 2}));
}

TEST(Hook, TheProgramsTimerReachesTheHookFromThePump) {
  ProgramOnSim p;
  int32_t ticksSeen = -1;
  p.Run({[&] {
           Recognition().IdleTicks = 0;
           p.sim.hooks.FireTimer(Program().TimerId);
         },
         [&] { ticksSeen = Recognition().IdleTicks; }});
  EXPECT_EQ(ticksSeen, 1);
  const std::vector<sim::Call> handed = p.sim.CallsNamed("CallWindowProcA");
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].args,
            std::to_string(Program().PrevWndProc) + ", 0, 0x113, " + std::to_string(Program().TimerId) + ", 0");
}

TEST(Hook, OnlyTheReceiversHidInterfaceArrivalRestartsTheReceiver) {
  const std::string prefix = "\\\\?\\HID#Vid_10c4&Pid_8253";
  struct Case {
    const char* what;
    WParam wParam;
    std::vector<uint8_t> record;
    bool restarts;
  };
  const std::vector<Case> cases = {
      {"receiver", kDbtDeviceArrival, ArrivalRecord(5, kReceiverPath), true},
      {"prefix inside the name", kDbtDeviceArrival, ArrivalRecord(5, "x" + prefix), true},
      // Windows 7 and later spell the ids in upper case: the same interface.
      {"upper case", kDbtDeviceArrival, ArrivalRecord(5, "\\\\?\\HID#VID_10C4&PID_8253#7&2a4c1d3b&0&0000"), true},
      {"lower case", kDbtDeviceArrival, ArrivalRecord(5, "\\\\?\\hid#vid_10c4&pid_8253#7&2a4c1d3b&0&0000"), true},
      // Only the letters A to Z fold: a fold by bit 5 alone would take 0x03, 0x7F and 0x06 for '#', '_', '&'.
      {"only letters fold", kDbtDeviceArrival,
       ArrivalRecord(5,
                     "\\\\?\\HID\x03Vid\x7F"
                     "10c4\x06Pid_8253#7"),
       false},
      {"USB interface", kDbtDeviceArrival, ArrivalRecord(5, "\\\\?\\USB#Vid_10c4&Pid_8253#0001"), false},
      {"other device", kDbtDeviceArrival, ArrivalRecord(5, "\\\\?\\HID#Vid_046d&Pid_c52b&MI_00#8&1"), false},
      {"volume", kDbtDeviceArrival, ArrivalRecord(2, kReceiverPath), false},
      {"port", kDbtDeviceArrival, ArrivalRecord(3, kReceiverPath), false},
      {"removal", 0x8004, ArrivalRecord(5, kReceiverPath), false},
      // At most 1052 bytes are copied: the name is seen up to byte 1051.
      {"prefix ends at byte 1051", kDbtDeviceArrival, ArrivalRecord(5, std::string(999, 'x') + prefix + "#tail"), true},
      {"prefix ends at byte 1052", kDbtDeviceArrival, ArrivalRecord(5, std::string(1000, 'x') + prefix + "#tail"),
       false},
      // Only as many bytes as the size field says are copied.
      {"size field shorter than the name", kDbtDeviceArrival, ArrivalRecord(5, kReceiverPath, 40), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramOnSim p;
    p.form->CreateMainWindow();
    p.form->BaudSetting = 4800;
    Program().HookForm = p.form.get();
    Program().PrevWndProc = reinterpret_cast<LParam>(&PreviousProc);
    handedOn.clear();
    p.sim.stallInput = [&] { p.form->StopReader(); };  // ends a receiver that the arrival starts

    std::vector<uint8_t> record = c.record;
    const auto lParam = reinterpret_cast<LParam>(record.data());
    EXPECT_EQ(HookProc(p.sim.window.MainWindow(), kWmDeviceChange, c.wParam, lParam), kPreviousResult);
    EXPECT_EQ(p.sim.Count("SetupDiGetClassDevsA"), c.restarts ? 1u : 0u);
    EXPECT_EQ(handedOn, (std::vector<Message>{{p.sim.window.MainWindow(), kWmDeviceChange, c.wParam, lParam}}));
  }
}

}  // namespace
}  // namespace irdesk
