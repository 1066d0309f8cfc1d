// The overlapped read and the wait that also wakes for window input, on the real backend, with a
// message-mode named pipe standing in for the receiver: what ends a pending read and how the
// wait reports it, while window input keeps being processed.
#include <gtest/gtest.h>

#include <memory>

#include "win32/pipe_fixture.h"

namespace irdesk {
namespace {

using win32test::PipeServer;
using win32test::PumpStep;
using win32test::Report;
using win32test::WaitPumping;

constexpr uint32_t kStatusPending = 0x103;

class MessageWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ok()) << GetLastError();
    device_ = os_->kernel.CreateFileA(server_.path().c_str(), kGenericRead | kGenericWrite,
                                      kFileShareRead | kFileShareWrite, nullptr, kOpenExisting, kFileFlagOverlapped);
    ASSERT_NE(device_, kInvalidHandle) << GetLastError();
    ASSERT_TRUE(server_.Accept(0));
    event_ = os_->kernel.CreateEventA(false, false, nullptr);  // auto-reset, like the receiver's
    ASSERT_NE(event_, 0);
    overlapped_.hEvent = event_;
  }
  void TearDown() override {
    if (device_ != kInvalidHandle && device_ != 0) os_->kernel.CloseHandle(device_);
    if (event_ != 0) os_->kernel.CloseHandle(event_);
  }

  // Starts a 64-byte read into buffer_ on file with the test's record.
  int32_t StartRead(Handle file) {
    buffer_.assign(buffer_.size(), 0);
    bytesRead_ = 0xDEAD;
    return os_->kernel.ReadFile(file, buffer_.data(), win32test::kReportSize, &bytesRead_, &overlapped_);
  }

  std::unique_ptr<OsServices> os_ = CreateNativeOs();
  PipeServer server_{"\\\\.\\pipe\\" + win32test::UniqueName("wait")};
  Handle device_ = kInvalidHandle;
  Handle event_ = 0;
  Overlapped overlapped_;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(win32test::kReportSize + 16, 0);
  uint32_t bytesRead_ = 0;
};

// What a handler run from the pump does while the read is pending, and how the wait ends.
struct PendingCase {
  const char* name;
  bool readFromNoDevice;  // the read on handle 0, as after " Device not found."
  enum Step { kSendReport, kCancelRead, kUnplug, kCloseEvent } step;
  int32_t expectedResult;
  bool expectReport;
};

class PendingReadTest : public MessageWaitTest, public ::testing::WithParamInterface<PendingCase> {};

TEST_P(PendingReadTest, HandlerRunsInsideTheWaitAndTheWaitEndsAsExpected) {
  const PendingCase& c = GetParam();
  Handle file = c.readFromNoDevice ? 0 : device_;
  EXPECT_EQ(StartRead(file), 0) << "nothing to read yet: pending (or failed at once on handle 0)";
  if (!c.readFromNoDevice) {
    EXPECT_EQ(overlapped_.Internal, kStatusPending);
  }

  std::vector<uint8_t> report = Report(0x20);
  PumpStep step(*os_, 30, [&] {
    switch (c.step) {
      case PendingCase::kSendReport: EXPECT_TRUE(server_.Write(0, report)); break;
      case PendingCase::kCancelRead: EXPECT_NE(os_->kernel.CancelIo(device_), 0); break;
      case PendingCase::kUnplug: server_.Disconnect(0); break;
      case PendingCase::kCloseEvent:
        EXPECT_NE(os_->kernel.CloseHandle(event_), 0);
        event_ = 0;
        break;
    }
  });
  ASSERT_NE(step.id(), 0u);

  win32test::PumpOutcome outcome = WaitPumping(*os_, event_);
  EXPECT_TRUE(step.ran());
  EXPECT_GE(outcome.inputPasses, 1) << "the timer woke the wait before the read ended";
  EXPECT_EQ(outcome.result, c.expectedResult);
  // The thread timer's callback gets no window, WM_TIMER and its own id.
  EXPECT_EQ(step.window(), 0);
  EXPECT_EQ(step.message(), kWmTimer);
  EXPECT_EQ(step.wParam(), step.id());
  if (c.expectReport) {
    EXPECT_EQ(std::vector<uint8_t>(buffer_.begin(), buffer_.begin() + 64), report);
  } else {
    EXPECT_EQ(buffer_, std::vector<uint8_t>(buffer_.size(), 0));
  }
  EXPECT_EQ(buffer_[64], 0) << "nothing beyond the 64 bytes asked for";
  // Only a read that completed delivered a report: not a cancelled or failed one, not one still
  // pending, not one that failed at once (whose record nothing wrote).
  uint32_t bytes = 7;
  EXPECT_EQ(os_->kernel.OverlappedReadResult(&overlapped_, &bytes), c.expectReport);
  EXPECT_EQ(bytes, c.expectReport ? 64u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Win32, PendingReadTest,
    ::testing::Values(PendingCase{"ReportArrives", false, PendingCase::kSendReport, kWaitObject0, true},
                      PendingCase{"ReadCancelled", false, PendingCase::kCancelRead, kWaitObject0, false},
                      PendingCase{"DeviceUnplugged", false, PendingCase::kUnplug, kWaitObject0, false},
                      PendingCase{"EventClosed", false, PendingCase::kCloseEvent, kWaitFailed, false},
                      PendingCase{"NoDeviceUntilEventClosed", true, PendingCase::kCloseEvent, kWaitFailed, false}),
    [](const ::testing::TestParamInfo<PendingCase>& info) { return info.param.name; });

TEST_F(MessageWaitTest, ReadThatCompletesAtOnceSignalsAndTheRecordServesTheNextRead) {
  std::vector<uint8_t> first = Report(0x40), second = Report(0x80);
  ASSERT_TRUE(server_.Write(0, first));
  EXPECT_NE(StartRead(device_), 0) << "the report was waiting: done at once";
  EXPECT_EQ(bytesRead_, 64u);
  EXPECT_EQ(overlapped_.Internal, 0u);
  EXPECT_EQ(overlapped_.InternalHigh, 64u);
  win32test::PumpOutcome outcome = WaitPumping(*os_, event_);
  EXPECT_EQ(outcome.result, kWaitObject0);
  EXPECT_EQ(outcome.inputPasses, 0);
  EXPECT_EQ(std::vector<uint8_t>(buffer_.begin(), buffer_.begin() + 64), first);

  // The same record again, now pending: the event was reset by the wait, so only the new
  // report can end this one.
  EXPECT_EQ(StartRead(device_), 0);
  PumpStep step(*os_, 30, [&] { EXPECT_TRUE(server_.Write(0, second)); });
  outcome = WaitPumping(*os_, event_);
  EXPECT_EQ(outcome.result, kWaitObject0);
  EXPECT_GE(outcome.inputPasses, 1);
  EXPECT_EQ(std::vector<uint8_t>(buffer_.begin(), buffer_.begin() + 64), second);
}

// A handler inside the wait may stop the receiver, closing the file and more, after its read has
// completed: the read's outcome is still there when the loop asks for it.
TEST_F(MessageWaitTest, AReadsOutcomeOutlivesItsFileUntilAskedFor) {
  ASSERT_TRUE(server_.Write(0, Report(0x10)));
  EXPECT_NE(StartRead(device_), 0);
  EXPECT_NE(os_->kernel.CloseHandle(device_), 0);
  device_ = kInvalidHandle;
  Handle other = os_->kernel.CreateEventA(false, false, nullptr);
  EXPECT_NE(os_->kernel.CloseHandle(other), 0);
  uint32_t bytes = 0;
  EXPECT_TRUE(os_->kernel.OverlappedReadResult(&overlapped_, &bytes));
  EXPECT_EQ(bytes, 64u);
  EXPECT_EQ(std::vector<uint8_t>(buffer_.begin(), buffer_.begin() + 64), Report(0x10));
}

TEST_F(MessageWaitTest, FiniteWaitTimesOutAndAnInvalidHandleFailsAtOnce) {
  EXPECT_EQ(os_->kernel.MsgWaitForMultipleObjects(1, &event_, false, 20, kReadWaitWakeMask), kWaitTimeout);
  Handle closed = os_->kernel.CreateEventA(true, true, nullptr);
  ASSERT_NE(os_->kernel.CloseHandle(closed), 0);
  EXPECT_EQ(os_->kernel.MsgWaitForMultipleObjects(1, &closed, false, kInfinite, kReadWaitWakeMask), kWaitFailed);
}

}  // namespace
}  // namespace irdesk
