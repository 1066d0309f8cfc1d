// The receiver link on the real backend, with the simulated receiver irsim standing in for the
// device: the configuration report the device receives, terminal and code mode over the real
// transport, an unplug during a wait, and a start with no receiver at all. Every run of a receiver
// is bounded by a thread timer that stops it, so a fault shows as a failure and never as a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/program_state.h"
#include "platform/common/hid_interface.h"
#include "platform/common/irsim_protocol.h"
#include "platform/os.h"
#include "receiver/read_thread.h"
#include "recognition/matcher.h"
#include "recognition/recognition_state.h"
#include "tests/support/child_process.h"
#include "tests/support/hid_listing.h"
#include "tests/support/test_host.h"
#include "tools/irsim/reports.h"

namespace irdesk {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_support::ChildProcess;
using test_support::ProcessCpuSeconds;
using test_support::ScopedEnvironment;
using test_support::TempFile;

constexpr char kDefaultBits[] = "000101110110101100011011110";
constexpr uint32_t kDeadlineMs = 15000;  // no run needs more than a fraction of this, even under Wine
constexpr uint32_t kStopGraceMs = 5000;
// A waiting loop sleeps; one that spins uses a whole core. Loose, as the machine may be busy.
constexpr double kIdleCpuShare = 0.1;

// "out" and the 64 bytes of an output report as irsim prints them: head, then filler.
std::string OutLine(const std::vector<uint8_t>& head, uint8_t filler) {
  std::vector<uint8_t> report(64, filler);
  std::copy(head.begin(), head.end(), report.begin());  // head: at most the 5 bytes of a baud report
  return irsim::OutLine(report.data(), report.size());
}

// True when a present interface opens and answers as the receiver (vendor 0x10C4, product 0x8253),
// as the receiver's own search would find it.
bool ReceiverPresent() {
  for (const std::string& path : test_support::ListHidInterfacePaths(Os())) {
    Handle device = Os().kernel.CreateFileA(path.c_str(), kGenericRead | kGenericWrite,
                                            kFileShareRead | kFileShareWrite, nullptr, kOpenExisting, 0);
    if (device == kInvalidHandle) continue;
    HiddAttributes attributes;
    attributes.Size = 12;
    bool receiver = Os().kernel.HidD_GetAttributes(device, &attributes) != 0 &&
                    attributes.VendorID == kReceiverVendorId && attributes.ProductID == kReceiverProductId;
    Os().kernel.CloseHandle(device);
    if (receiver) return true;
  }
  return false;
}

class ReceiverLinkTest : public ::testing::Test {
 protected:
  ReceiverLinkTest()
      : os_(CreateNativeOs()),
        scopedOs_(*os_),
        name_("rl" + std::to_string(test_support::CurrentProcessId()) + "-" + std::to_string(++runs_)) {
    ResetProgramState();
  }
  ~ReceiverLinkTest() override { ResetProgramState(); }

  // The code table of a start without Settings.ini: the one button Up, with not-match lines on.
  static void LoadDefaultTableWithNotMatchLines() {
    RecognitionState& state = Recognition();
    state.CodeMax = 0;
    state.ShowNotMatchingFlag = -1;
    state.CodeTable = {CodeEntry{u"Up", Text(kDefaultBits, kDefaultBits + std::strlen(kDefaultBits))}};
    IndexCodeTable(state);
  }

  // Starts irsim playing script as this test's receiver, names it in IRDESK_SIMULATOR, and waits
  // until the backend lists it.
  void StartIrsim(const std::string& script) {
    script_ = std::make_unique<TempFile>("irdesk-receiver-link", script);
    ASSERT_FALSE(script_->path().empty());
    irsim_ = std::make_unique<ChildProcess>(
        IRSIM_BINARY, std::vector<std::string>{"--name", name_, "--timeout", "20", script_->path()});
    ASSERT_TRUE(irsim_->started()) << IRSIM_BINARY;
    environment_.emplace(irsim::kEnvironmentVariable, name_);
    const Clock::time_point limit = Clock::now() + 10s;
    for (;;) {
      for (const std::string& path : test_support::ListHidInterfacePaths(Os())) {
        if (path.find(name_) != std::string::npos) return;
      }
      ASSERT_LT(Clock::now(), limit) << "irsim's receiver " << name_ << " was never listed";
      ASSERT_FALSE(irsim_->Wait(10ms).has_value()) << "irsim ended early:\n" << irsim_->Output();
    }
  }

  // irsim's exit code once it has played the whole script, and its "out" lines.
  // Under Wine on a loaded machine of 2 cores irsim has been seen still running 10 s after the
  // end of its script (why is not known yet): the wait is longer, and a failure shows its output.
  std::optional<int> IrsimExit() {
    const std::optional<int> code = irsim_->Wait(30s);
    if (!code) ADD_FAILURE() << "irsim still runs 30 s after the script's end; its output:\n" << irsim_->Output();
    return code;
  }
  std::vector<std::string> IrsimOutLines() {
    std::vector<std::string> lines;
    for (const std::string& line : irsim_->OutputLines()) {
      if (line.rfind("out", 0) == 0) lines.push_back(line);
    }
    return lines;
  }

  // Runs a new receiver at baud until StopRead: from the handler once stopWhen(messages) holds, from
  // a scheduled action that calls Stop(), or from the deadline. Every message is kept in messages_.
  void RunReceiver(int32_t baud, const std::function<bool(const std::vector<Text>&)>& stopWhen) {
    std::shared_ptr<ReadThread> receiver = ReadThread::Create();
    ReadThread* raw = receiver.get();
    receiver->ConnectReadMess([this, raw, &stopWhen](const Text& mess, int16_t id, const ButtonEvent*) {
      EXPECT_EQ(id, 1);
      messages_.push_back(mess);
      if (stopWhen && stopWhen(messages_)) raw->StopRead();
    });
    running_ = raw;
    After(kDeadlineMs, [this] {
      deadlineHit_ = true;
      Stop();
      // A loop that does not end after StopRead would hang the test: end the process instead.
      After(kStopGraceMs, [] {
        std::fprintf(stderr, "FATAL: the read loop still runs after StopRead\n");
        std::fflush(stderr);
        std::_Exit(3);
      });
    });
    receiver->StartRead(baud);
    running_ = nullptr;
    for (const auto& timer : timers_) Os().hooks.KillTimer(0, timer.first);
    timers_.clear();
    receiver->DisconnectReadMess();  // no Class_Terminate among the messages
  }

  void Stop() {
    if (running_ != nullptr) running_->StopRead();
  }

  // Runs action from the message pump after ms milliseconds, once or every ms milliseconds.
  void After(uint32_t ms, std::function<void()> action, bool repeat = false) {
    const uintptr_t id = Os().hooks.SetTimer(0, 0, ms, &OnTimer);
    ASSERT_NE(id, 0u);
    timers_[id] = Scheduled{std::move(action), repeat};
  }

  // What the loop did while it was left alone for a while.
  struct IdleRecord {
    bool ended = false;  // the idle time ran out and the receiver was stopped
    double cpuSeconds = 0;
    double wallSeconds = 0;
    int ticks = 0;  // 50 ms timer ticks that the loop's message processing delivered
  };

  // From now on, counts timer ticks and, after ms milliseconds, records the CPU time used and stops
  // the receiver.
  void StopWhenIdleFor(uint32_t ms, IdleRecord& record) {
    const double cpuStart = ProcessCpuSeconds();
    const Clock::time_point wallStart = Clock::now();
    After(
        50, [&record] { ++record.ticks; }, true);
    After(ms, [this, &record, cpuStart, wallStart] {
      record.ended = true;
      record.cpuSeconds = ProcessCpuSeconds() - cpuStart;
      record.wallSeconds = std::chrono::duration<double>(Clock::now() - wallStart).count();
      Stop();
    });
  }

  static void ExpectIdle(const IdleRecord& record, uint32_t ms) {
    ASSERT_TRUE(record.ended) << "the loop never reached the end of its idle time";
    EXPECT_LT(record.cpuSeconds, kIdleCpuShare * record.wallSeconds)
        << "CPU time over " << record.wallSeconds << " s of waiting";
    // A loop that still processes window messages delivers the ticks (loosely: timers may be late).
    EXPECT_GE(record.ticks, static_cast<int>(ms / 50 / 2));
  }

  std::unique_ptr<OsServices> os_;
  ScopedOs scopedOs_;
  std::string name_;
  std::optional<ScopedEnvironment> environment_;
  std::unique_ptr<TempFile> script_;
  std::unique_ptr<ChildProcess> irsim_;
  std::vector<Text> messages_;
  bool deadlineHit_ = false;

 private:
  struct Scheduled {
    std::function<void()> action;
    bool repeat = false;
  };

  static LResult IRDESK_CALLBACK OnTimer(Handle, uint32_t, WParam id, LParam) {
    auto found = timers_.find(id);
    if (found == timers_.end()) return 0;
    Scheduled scheduled = found->second;  // the action may schedule more
    if (!scheduled.repeat) {
      Os().hooks.KillTimer(0, id);
      timers_.erase(found);
    }
    scheduled.action();
    return 0;
  }

  static inline int runs_ = 0;
  static inline std::map<uintptr_t, Scheduled> timers_;
  static inline ReadThread* running_ = nullptr;
};

auto StopAt(const Text& last) {
  return [last](const std::vector<Text>& messages) { return messages.back() == last; };
}

// --- The configuration report --------------------------------------------------------------------

struct BaudCase {
  int32_t baud;
  const char* script;  // input that ends with the message `last`
  const char16_t* last;
  std::vector<uint8_t> head;  // the report's first bytes; CC after them
};

void PrintTo(const BaudCase& c, std::ostream* os) { *os << c.baud << " baud"; }

class ConfigurationReportTest : public ReceiverLinkTest, public ::testing::WithParamInterface<BaudCase> {};

TEST_P(ConfigurationReportTest, TheDeviceReceivesOneBaudReport) {
  const BaudCase& c = GetParam();
  if (c.baud == ReadThread::kCodeBaud) LoadDefaultTableWithNotMatchLines();
  ASSERT_NO_FATAL_FAILURE(StartIrsim(c.script));
  RunReceiver(c.baud, StopAt(c.last));

  EXPECT_FALSE(deadlineHit_) << "messages: " << ::testing::PrintToString(messages_);
  EXPECT_EQ(IrsimExit(), 0);
  EXPECT_EQ(IrsimOutLines(), std::vector<std::string>{OutLine(c.head, 0xCC)});
}

INSTANTIATE_TEST_SUITE_P(
    Bauds, ConfigurationReportTest,
    ::testing::Values(
        BaudCase{4800, "press 000101110110101100011011110\n", u"Up:0\r\n", {0xFD, 0x00, 0x00, 0x12, 0xC0}},
        BaudCase{115200, "text x\n", u"x", {0xFD, 0x00, 0x01, 0xC2, 0x00}}),
    [](const ::testing::TestParamInfo<BaudCase>& info) { return "Baud" + std::to_string(info.param.baud); });

// --- The read loops over the real transport -------------------------------------------------------

TEST_F(ReceiverLinkTest, TerminalModeGivesEachReportsCharactersAsOneMessage) {
  const std::string seventy(70, 'z');
  ASSERT_NO_FATAL_FAILURE(
      StartIrsim("text Hello\n"
                 "report 00 00\n"  // nothing received: no message
                 "text a b#c\n"
                 "report 00 03 41 00 42\n"  // a NUL among the characters
                 "report 00 02 E9 80\n"     // bytes above 0x7F: the ANSI code page
                 "text " +
                 seventy +
                 "\n"  // two reports: 62 and 8 characters
                 "text end\n"));
  RunReceiver(9600, StopAt(u"end"));

  EXPECT_FALSE(deadlineHit_);
  EXPECT_EQ(messages_, (std::vector<Text>{u"Hello", u"a b#c", Text(u"A\0B", 3), u"\u00E9\u20AC", Text(62, u'z'),
                                          Text(8, u'z'), u"end"}));
  EXPECT_EQ(IrsimExit(), 0);
}

TEST_F(ReceiverLinkTest, CodeModeRecognisesAPressItsRepeatsAndAnUnknownCode) {
  // Nobody runs the tick step here, so the repeat window stays open between the reports.
  LoadDefaultTableWithNotMatchLines();
  ASSERT_NO_FATAL_FAILURE(StartIrsim(std::string("press ") + kDefaultBits + "\nrepeat\nrepeat\npress 0110\n" +
                                     "press " + kDefaultBits + "\n"));
  RunReceiver(ReadThread::kCodeBaud, [](const std::vector<Text>& m) { return m.size() == 5; });

  EXPECT_FALSE(deadlineHit_) << "messages: " << ::testing::PrintToString(messages_);
  EXPECT_EQ(messages_,
            (std::vector<Text>{u"Up:0\r\n", u"Up:1\r\n", u"Up:2\r\n", u"not match '0110'\r\n", u"Up:0\r\n"}));
  EXPECT_EQ(IrsimExit(), 0);
}

// --- No device -------------------------------------------------------------------------------------

TEST_F(ReceiverLinkTest, UnplugDuringAWaitLeavesTheLoopIdleUntilStopRead) {
  constexpr uint32_t kIdleMs = 1000;
  ASSERT_NO_FATAL_FAILURE(StartIrsim("text a\nunplug\n"));
  IdleRecord idle;
  bool goneInTime = false;
  // irsim unplugs as soon as the receiver has read "a", and ends a moment later.
  RunReceiver(9600, [&](const std::vector<Text>&) {
    StopWhenIdleFor(kIdleMs, idle);
    After(kIdleMs - 100, [&] { goneInTime = irsim_->Wait(0ms).has_value(); });
    return false;
  });

  EXPECT_FALSE(deadlineHit_);
  EXPECT_TRUE(goneInTime) << "irsim had not unplugged well before the end of the idle time";
  EXPECT_EQ(IrsimExit(), 0);
  EXPECT_EQ(messages_, std::vector<Text>{u"a"});  // the failed read delivered nothing
  ExpectIdle(idle, kIdleMs);
}

// The unplug ends the read that was pending after the last report: a failed read, which is no
// report, so it adds no repeat of a held Left and turns the name left in the current code into no
// not-match line.
TEST_F(ReceiverLinkTest, AnUnplugAfterAPressAddsNoMessage) {
  struct Row {
    const char* what;
    CodeEntry button;
    std::string script;
    std::vector<Text> expected;
  };
  const Row rows[] = {
      {"a held Left", {u"Left", u"0101"}, "press 0101\nwait 50\nrepeat\nunplug\n", {u"Left:0\r\n", u"Left:1\r\n"}},
      {"a press with not-match lines on",
       {u"Up", Text(kDefaultBits, kDefaultBits + std::strlen(kDefaultBits))},
       std::string("press ") + kDefaultBits + "\nunplug\n",
       {u"Up:0\r\n"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RecognitionState& state = Recognition();
    state = RecognitionState{};
    state.ShowNotMatchingFlag = -1;
    state.CodeTable = {row.button};
    IndexCodeTable(state);
    messages_.clear();
    ASSERT_NO_FATAL_FAILURE(StartIrsim(row.script));
    // Once irsim has unplugged and ended, whatever the failed read made of it has arrived well
    // within 300 ms.
    bool stopping = false;
    After(
        20,
        [&] {
          if (stopping || !irsim_->Wait(0ms).has_value()) return;
          stopping = true;
          After(300, [this] { Stop(); });
        },
        true);
    RunReceiver(ReadThread::kCodeBaud, nullptr);

    EXPECT_FALSE(deadlineHit_);
    EXPECT_EQ(IrsimExit(), 0);
    EXPECT_EQ(messages_, row.expected);
  }
}

struct NoReceiverCase {
  const char* label;
  std::optional<std::string> simulator;  // IRDESK_SIMULATOR
  int32_t baud;
};

void PrintTo(const NoReceiverCase& c, std::ostream* os) { *os << c.label; }

class NoReceiverTest : public ReceiverLinkTest, public ::testing::WithParamInterface<NoReceiverCase> {};

TEST_P(NoReceiverTest, DeviceNotFoundOnceThenIdleUntilStopRead) {
  constexpr uint32_t kIdleMs = 500;
  const NoReceiverCase& c = GetParam();
  ScopedEnvironment simulator(irsim::kEnvironmentVariable, c.simulator);
  if (ReceiverPresent()) GTEST_SKIP() << "a real receiver 10c4:8253 is present and would be opened";
  IdleRecord idle;
  StopWhenIdleFor(kIdleMs, idle);
  RunReceiver(c.baud, nullptr);

  EXPECT_FALSE(deadlineHit_);
  EXPECT_EQ(messages_, std::vector<Text>{u" Device not found.\r\n"});
  ExpectIdle(idle, kIdleMs);
}

INSTANTIATE_TEST_SUITE_P(Starts, NoReceiverTest,
                         ::testing::Values(NoReceiverCase{"SimulatorUnsetCodeLoop", std::nullopt, 4800},
                                           NoReceiverCase{"SimulatorNamingNothingTerminalLoop",
                                                          "nobody-" + std::to_string(test_support::CurrentProcessId()),
                                                          9600}),
                         [](const ::testing::TestParamInfo<NoReceiverCase>& info) { return info.param.label; });

}  // namespace
}  // namespace irdesk
