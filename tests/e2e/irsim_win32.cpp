// The real irsim.exe under Wine, driven as the program drives it: through its named pipe, with the
// role byte first; its arrival message is caught by a window with the program's caption.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/common/irsim_protocol.h"
#include "tests/e2e/process_win32.h"
#include "tools/irsim/reports.h"

namespace irdesk::e2e {
namespace {

using irsim::Report;

// Runs the simulator as a child process on a small script and checks what comes out on every side:
// packets read from its named pipe, lines it prints, its exit code and its error text. The fixture
// writes the script to a temporary file and starts the process under a name of the test's own;
// opening the pipe under that name sets the script going, so the order of starting, opening and
// reading matters. A caption window beside the pipe counts the arrival messages posted to it.
std::vector<uint8_t> Bytes(const Report& report) { return {report.begin(), report.end()}; }

class IrsimWin32Test : public testing::Test {
 protected:
  IrsimWin32Test() : name_(NewName()) {}

  // Appended piece by piece: g++ 12 at -O3 reports a false -Wrestrict for a short literal joined
  // in front of a temporary string.
  static std::string NewName() {
    std::string name = "w";
    name += std::to_string(GetCurrentProcessId());
    name += '-';
    // With process id 4120 the first test gets "w4120-1" and the next "w4120-2", so test programs
    // running side by side do not meet on one pipe name.
    name += std::to_string(++count_);
    return name;
  }

  std::unique_ptr<Process> Start(const std::string& script, const std::string& options = "",
                                 const std::string& name = "") {
    char folder[MAX_PATH] = {};
    GetTempPathA(sizeof folder, folder);
    // Numbered per call, so a second start within a test does not overwrite the script of the
    // first.
    std::string path = std::string(folder) + name_ + "-" + std::to_string(++scripts_) + ".irsim";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before the process starts.
    std::ofstream(path, std::ios::binary) << script;
    auto process = std::make_unique<Process>("\"" IRSIM_BINARY "\" --name " + (name.empty() ? name_ : name) + " " +
                                             options + " \"" + path + "\"");
    EXPECT_TRUE(process->started());
    return process;
  }

  // Static because gtest builds a new fixture object for each test; a counter per object would
  // begin again at the same name.
  static inline int count_ = 0;
  std::string name_;
  int scripts_ = 0;
};

TEST_F(IrsimWin32Test, PlaysTheScriptOnceOpenedAndPrintsEveryOutputReport) {
  auto irsim = Start("press 01\nrepeat\ntext Hi\nwait 200\n");
  HANDLE writer = OpenReceiver(name_, 'W');
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  // The filler makes the comparison of the printed line cover all 64 bytes, not just the ones set
  // below.
  std::vector<uint8_t> baud(64, 0xCC);
  baud[0] = 0xFD;
  baud[3] = 0x12;
  baud[4] = 0xC0;
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(writer, baud.data(), 64, &written, nullptr));
  EXPECT_EQ(irsim->ReadLine(), irsim::OutLine(baud.data(), baud.size()));

  // Opened right after the write handle, as the program does: an instance must be free at once.
  HANDLE reader = OpenReceiver(name_, 'R', 0ms);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  std::vector<Report> expected = irsim::PressReports("01");
  expected.push_back(irsim::RepeatReport());
  // "Hi" has to fit in this one report: a second one would turn up after the loop, where the end
  // of the connection is expected.
  expected.push_back(irsim::TextReports("Hi")[0]);
  for (size_t i = 0; i < expected.size(); ++i) {
    auto packet = ReceivePacket(reader);
    ASSERT_TRUE(packet.has_value()) << "report " << i;
    EXPECT_EQ(*packet, Bytes(expected[i])) << "report " << i;
  }
  EXPECT_EQ(ReceivePacket(reader), std::vector<uint8_t>{}) << "irsim ends with the script";
  EXPECT_EQ(irsim->Wait(), 0u) << irsim->Stderr();
  CloseHandle(reader);
  CloseHandle(writer);
}

// A top-level window with the given caption that counts the arrival messages it receives.
class CaptionWindow {
 public:
  explicit CaptionWindow(const char* caption) {
    // Registered once per process, since registering the same class name again fails and one test
    // makes two windows.
    static const ATOM kClass = [] {
      WNDCLASSA windowClass{};
      windowClass.lpfnWndProc = DefWindowProcA;
      windowClass.hInstance = GetModuleHandleA(nullptr);
      windowClass.lpszClassName = "irsim-e2e-window";
      return RegisterClassA(&windowClass);
    }();
    window_ = CreateWindowExA(0, MAKEINTATOM(kClass), caption, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
  }
  ~CaptionWindow() { DestroyWindow(window_); }

  // Arrival messages taken from the queue during `ms` milliseconds.
  int Arrivals(DWORD ms) {
    UINT arrival = RegisterWindowMessageA(irsim::kArrivalMessage);
    int count = 0;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
      MSG message;
      // The filter on window_ keeps two windows of one thread from taking each other's messages.
      // Only posted messages are returned here; a sent one would go straight to the window
      // procedure, uncounted.
      while (PeekMessageA(&message, window_, 0, 0, PM_REMOVE)) {
        if (message.message == arrival) ++count;
        DispatchMessageA(&message);
      }
      Sleep(5);
    }
    return count;
  }

 private:
  HWND window_ = nullptr;
};

TEST_F(IrsimWin32Test, TheStartAndEveryPlugAnnounceAnArrivalAndUnplugEndsTheConnections) {
  CaptionWindow program("Baud: 4800");
  CaptionWindow other("TV");
  auto irsim = Start("press 0\nunplug\nwait 500\nplug\nrepeat\n");
  // The pipe is not open yet, so the script has not begun. Had it run from the start, the plug
  // some 500 ms later would make the count 2.
  EXPECT_EQ(program.Arrivals(1000), 1) << "a program that runs already hears of the receiver at irsim's start";
  HANDLE reader = OpenReceiver(name_, 'R');
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  for (int i = 0; i < irsim::kPressReports; ++i) ASSERT_TRUE(ReceivePacket(reader).has_value()) << i;
  EXPECT_EQ(ReceivePacket(reader), std::vector<uint8_t>{}) << "the read fails once unplugged";
  CloseHandle(reader);
  // Has to fall within the script's 500 ms wait, hence no waiting for the pipe.
  EXPECT_EQ(OpenReceiver(name_, 'R', 0ms), INVALID_HANDLE_VALUE) << "unplugged: nothing to open";

  EXPECT_EQ(program.Arrivals(1500), 1) << "and again at the plug";
  EXPECT_EQ(other.Arrivals(0), 0) << "only windows with the program's caption are told";
  HANDLE again = OpenReceiver(name_, 'R', 0ms);
  ASSERT_NE(again, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReceivePacket(again), Bytes(irsim::RepeatReport()));
  EXPECT_EQ(irsim->Wait(), 0u) << irsim->Stderr();
  CloseHandle(again);
}

TEST_F(IrsimWin32Test, ASecondIrsimOfTheSameNameIsRefused) {
  auto first = Start("wait 300\nrepeat\n");
  // Opening the pipe first proves that the first process holds the name; otherwise the two would
  // race for it.
  HANDLE reader = OpenReceiver(name_, 'R');
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  auto second = Start("repeat\n", "--timeout 5");
  EXPECT_EQ(second->Wait(), 1u);
  EXPECT_NE(second->Stderr().find("already running"), std::string::npos) << second->Stderr();
  EXPECT_EQ(ReceivePacket(reader), Bytes(irsim::RepeatReport())) << "the first one still serves";
  EXPECT_EQ(first->Wait(), 0u) << first->Stderr();
  CloseHandle(reader);
}

TEST_F(IrsimWin32Test, RefusesABadScriptAndGivesUpWhenNotOpened) {
  auto bad = Start("wait 10\nbogus\n");
  EXPECT_EQ(bad->Wait(), 2u);
  EXPECT_NE(bad->Stderr().find(":2: unknown command 'bogus'"), std::string::npos) << bad->Stderr();

  auto unopened = Start("repeat\n", "--timeout 0.3");
  EXPECT_EQ(unopened->Wait(), 3u);
  EXPECT_NE(unopened->Stderr().find("did not open"), std::string::npos) << unopened->Stderr();
}

}  // namespace
}  // namespace irdesk::e2e
