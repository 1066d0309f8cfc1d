// The Linux backend's file watch and whole-file read, on real files: every way an editor or the
// program changes Settings.ini wakes the message-pumping wait and runs the watch's callback from
// the message processing; other files of the folder, and a quiet folder, do not; and a file that
// is no regular file is refused without waiting on it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include "gtest/gtest.h"
#include "linux_test_support.h"
#include "platform/os.h"
#include "tests/support/file_bytes.h"

namespace irdesk {
namespace {

using testing::ScopedEnvironment;
using testing::TempFolder;
using namespace std::chrono_literals;

Text T(const std::string& bytes) { return Text(bytes.begin(), bytes.end()); }

class LinuxFileWatchTest : public ::testing::Test {
 protected:
  std::string Settings() const { return folder_ / "Settings.ini"; }

  // Runs change on another thread 50 ms from now, and waits as the read loop does (up to 3 s,
  // no handles): the number of callbacks run by the processing after each wait that ended for
  // input, until a wait times out.
  int CallbacksFor(const std::function<void()>& change) {
    int calls = 0;
    const uint32_t watch = os_->files.WatchFile(T(Settings()), [&] { ++calls; });
    EXPECT_NE(watch, 0u);
    std::thread changer([&] {
      std::this_thread::sleep_for(50ms);
      change();
    });
    int32_t result = 0;
    while ((result = os_->kernel.MsgWaitForMultipleObjects(0, nullptr, false, calls == 0 ? 3000 : 300,
                                                           kReadWaitWakeMask)) == 0) {
      os_->kernel.ProcessMessages();
    }
    changer.join();
    EXPECT_EQ(result, kWaitTimeout);
    os_->files.StopWatchingFile(watch);
    return calls;
  }

  ScopedEnvironment noDisplay_{"DISPLAY", std::nullopt};
  TempFolder runtime_;  // the per-user folder, which holds the writers' lock files
  ScopedEnvironment runtimeVariable_{"XDG_RUNTIME_DIR", runtime_.path()};
  std::unique_ptr<OsServices> os_ = CreateNativeOs();
  TempFolder folder_;
};

TEST_F(LinuxFileWatchTest, EveryWayTheFileChangesWakesTheWaitAndRunsTheCallback) {
  struct Row {
    const char* what;
    std::function<void(const std::string& path)> change;
  };
  const std::vector<Row> rows = {
      {"written in place", [](const std::string& path) { std::ofstream(path, std::ios::app) << "x=1\r\n"; }},
      {"rewritten by the program's writer (a rename over it)",
       [this](const std::string& path) {
         os_->profiles.WritePrivateProfileStringA("Codes", "Max", "7", path.c_str());
       }},
      {"removed", [](const std::string& path) { unlink(path.c_str()); }},
      {"made unreadable", [](const std::string& path) { chmod(path.c_str(), 0); }},
      {"replaced by another file",
       [](const std::string& path) {
         std::ofstream(path + ".new") << "[COM]\r\nBaud=9600\r\n";
         rename((path + ".new").c_str(), path.c_str());
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    { std::ofstream(Settings(), std::ios::binary) << "[Codes]\r\nMax=0\r\n"; }
    EXPECT_EQ(CallbacksFor([&] { row.change(Settings()); }), 1);
  }
  // Created where there was none: the creation, and the end of the write that follows it.
  unlink(Settings().c_str());
  const int created = CallbacksFor([&] { std::ofstream(Settings()) << "[Codes]\r\n"; });
  EXPECT_GE(created, 1);
  EXPECT_LE(created, 2);
}

TEST_F(LinuxFileWatchTest, OtherFilesOfTheFolderAndAStoppedWatchRunNothing) {
  { std::ofstream(Settings()) << "[Codes]\r\n"; }
  EXPECT_EQ(CallbacksFor([&] { std::ofstream(folder_ / "other.ini") << "x"; }), 0);

  int calls = 0;
  const uint32_t watch = os_->files.WatchFile(T(Settings()), [&] { ++calls; });
  os_->files.StopWatchingFile(watch);
  std::ofstream(Settings(), std::ios::app) << "y=2\r\n";
  EXPECT_EQ(os_->kernel.MsgWaitForMultipleObjects(0, nullptr, false, 200, kReadWaitWakeMask), kWaitTimeout);
  os_->kernel.ProcessMessages();
  EXPECT_EQ(calls, 0);
}

TEST_F(LinuxFileWatchTest, AFileBehindALinkIsWatchedWhereItIs) {
  TempFolder elsewhere;
  const std::string target = elsewhere / "real.ini";
  { std::ofstream(target) << "[Codes]\r\n"; }
  ASSERT_EQ(symlink(target.c_str(), Settings().c_str()), 0);
  // The writer replaces the link's target, in the target's folder.
  EXPECT_EQ(CallbacksFor([&] { os_->profiles.WritePrivateProfileStringA("Codes", "Max", "3", Settings().c_str()); }),
            1);
  EXPECT_EQ(test_support::FileBytes(target), "[Codes]\r\nMax=3\r\n");
}

TEST_F(LinuxFileWatchTest, ReadFileBytesReadsRegularFilesOnlyAndNeverWaits) {
  std::string bytes = "unchanged";
  EXPECT_FALSE(os_->files.ReadFileBytes(T(Settings()), bytes)) << "no file";
  { std::ofstream(Settings(), std::ios::binary) << "[Codes]\r\nMax=0\r\n\x80\xff"; }
  ASSERT_TRUE(os_->files.ReadFileBytes(T(Settings()), bytes));
  EXPECT_EQ(bytes, "[Codes]\r\nMax=0\r\n\x80\xff");

  const std::string fifo = folder_ / "fifo.ini";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  bytes = "unchanged";
  EXPECT_FALSE(os_->files.ReadFileBytes(T(fifo), bytes)) << "a FIFO, which nobody writes";
  EXPECT_FALSE(os_->files.ReadFileBytes(T(folder_.path()), bytes)) << "a folder";
  const std::string huge = folder_ / "huge.ini";
  int fd = open(huge.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kWholeFileLimit) + 1), 0);  // sparse: no 64 MiB written
  close(fd);
  EXPECT_FALSE(os_->files.ReadFileBytes(T(huge), bytes)) << "larger than the limit";
  EXPECT_EQ(bytes, "unchanged");
}

TEST_F(LinuxFileWatchTest, OpenDocumentHandsThePathToXdgOpenAsOneArgument) {
  TempFolder bin;
  const std::string record = bin / "record.txt";
  { std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << record << "'\n"; }
  ASSERT_EQ(chmod((bin / "xdg-open").c_str(), 0700), 0);
  ScopedEnvironment path("PATH", bin.path() + ":/usr/bin:/bin");
  const std::string document = folder_ / "my settings; $(echo no).ini";
  ASSERT_TRUE(os_->programs.OpenDocument(T(document)));
  for (int i = 0; i < 300 && test_support::FileBytes(record).empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(test_support::FileBytes(record), "1|" + document + "|");
}

}  // namespace
}  // namespace irdesk
