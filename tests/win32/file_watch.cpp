// The file watch and the whole-file read of the real Windows backend under Wine: a change of the
// watched file wakes the receiver's wait as window input and runs the watch from the message
// processing, the caller's own handle keeps its place in the wait, and a file that is locked or
// is no file is refused.
#include <gtest/gtest.h>

#include "win32/pipe_fixture.h"

#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace irdesk {
namespace {

Text T(const std::string& ascii) { return Text(ascii.begin(), ascii.end()); }

class Win32FileWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    folder_ = std::string(temp) + win32test::UniqueName("watch");
    ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr));
    settings_ = folder_ + "\\Settings.ini";
    std::ofstream(settings_, std::ios::binary) << "[Codes]\r\nMax=0\r\n";
    event_ = os_->kernel.CreateEventA(false, false, nullptr);
  }
  void TearDown() override {
    os_->kernel.CloseHandle(event_);
    DeleteFileA(settings_.c_str());
    DeleteFileA((folder_ + "\\other.txt").c_str());
    RemoveDirectoryA(folder_.c_str());
  }

  std::unique_ptr<OsServices> os_ = CreateNativeOs();
  std::string folder_;
  std::string settings_;
  Handle event_ = 0;
};

TEST_F(Win32FileWatchTest, AChangeWakesTheWaitAsInputAndRunsTheWatchFromTheProcessing) {
  int calls = 0;
  const uint32_t watch = os_->files.WatchFile(T(settings_), [&] { ++calls; });
  ASSERT_NE(watch, 0u);
  // Nothing changes: the wait sleeps its time out and nothing runs.
  EXPECT_EQ(os_->kernel.MsgWaitForMultipleObjects(1, &event_, false, 300, kReadWaitWakeMask), kWaitTimeout);
  os_->kernel.ProcessMessages();
  EXPECT_EQ(calls, 0);

  // The program's own writer, from another thread while the wait sleeps.
  std::thread writer([&] {
    Sleep(100);
    WritePrivateProfileStringA("Codes", "Max", "1", settings_.c_str());
  });
  win32test::PumpOutcome outcome = win32test::WaitPumping(*os_, event_, 3000);
  writer.join();
  EXPECT_GE(outcome.inputPasses, 1) << "the change did not wake the wait";
  EXPECT_EQ(outcome.result, kWaitTimeout);
  EXPECT_GE(calls, 1);

  // The caller's handle comes first: signalled together, the wait gives index 0.
  calls = 0;
  std::ofstream(settings_, std::ios::app) << "x=1\r\n";
  Sleep(200);
  os_->kernel.CloseHandle(event_);
  event_ = os_->kernel.CreateEventA(true, true, nullptr);
  EXPECT_EQ(os_->kernel.MsgWaitForMultipleObjects(1, &event_, false, 1000, kReadWaitWakeMask), kWaitObject0);

  // Stopped, the watch runs no more.
  os_->files.StopWatchingFile(watch);
  std::ofstream(settings_, std::ios::app) << "y=2\r\n";
  const Handle none = os_->kernel.CreateEventA(false, false, nullptr);
  EXPECT_EQ(win32test::WaitPumping(*os_, none, 500).inputPasses, 0);
  os_->kernel.CloseHandle(none);
  EXPECT_EQ(calls, 0);
}

TEST_F(Win32FileWatchTest, ReadFileBytesReadsTheFileUnlessItIsLockedOrNoFile) {
  std::string bytes = "unchanged";
  ASSERT_TRUE(os_->files.ReadFileBytes(T(settings_), bytes));
  EXPECT_EQ(bytes, "[Codes]\r\nMax=0\r\n");

  // An editor that holds the file open for writing, sharing reads: still read.
  HANDLE shared = CreateFileA(settings_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(shared, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(os_->files.ReadFileBytes(T(settings_), bytes));
  CloseHandle(shared);
  // A program that locks it: cannot be read.
  HANDLE locked = CreateFileA(settings_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  bytes = "unchanged";
  EXPECT_FALSE(os_->files.ReadFileBytes(T(settings_), bytes));
  CloseHandle(locked);
  EXPECT_FALSE(os_->files.ReadFileBytes(T(folder_), bytes)) << "a folder";
  EXPECT_FALSE(os_->files.ReadFileBytes(T(folder_ + "\\missing.ini"), bytes));
  EXPECT_EQ(bytes, "unchanged");
}

}  // namespace
}  // namespace irdesk
