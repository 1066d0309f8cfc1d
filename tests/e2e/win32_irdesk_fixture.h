// The fixture of the end-to-end tests of the real irdesk.exe under Wine: each test runs a copy of
// the program from a folder of its own (the program reads Settings.ini from its own folder), with
// irsim as its receiver, and looks at it from outside as a user's other programs would: its main
// window found by its class and process, the log read from the EDIT control with WM_GETTEXT.
//
// Every program of one Wine session shares the program's single-instance claim, and irsim's arrival
// goes to every window titled "Baud: ...": tests that start irdesk.exe must not run in parallel
// (ctest RESOURCE_LOCK irdesk-instance).
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/baud_line.h"
#include "tests/e2e/process_win32.h"
#include "tests/e2e/win32_shutdown_recorder.h"
#include "tests/e2e/win32_tv_window.h"
#include "tools/irsim/reports.h"

namespace irdesk::e2e {

inline constexpr char kDefaultCode[] = "000101110110101100011011110";  // "Up" without Settings.ini
inline constexpr char kProgramWindowClass[] = "irdeskMainWindow";
inline constexpr float kTwipsPerInch = 1440.0f;

inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  Clock::time_point deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    Sleep(10);
  }
  return true;
}

// A path of the build (a Unix path under Wine) as Windows programs name it: Wine's drive Z: is "/".
inline std::string WindowsPath(std::string path) {
  if (path.empty() || path[0] != '/') return path;
  for (char& c : path) c = c == '/' ? '\\' : c;
  return "Z:" + path;
}

// text in double quotes, for a command line. Built by appending: g++ 12 at -O3 reports a false
// -Wrestrict for a short literal joined in front of a temporary string.
inline std::string InQuotes(const std::string& text) {
  std::string quoted(1, '"');
  quoted += text;
  quoted += '"';
  return quoted;
}

inline std::string Lower(std::string text) {
  if (!text.empty()) CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// The popup menu window (class "#32768") of the process, while one is shown.
inline HWND PopupMenuOf(DWORD processId) {
  for (HWND menu = FindWindowExA(nullptr, nullptr, "#32768", nullptr); menu != nullptr;
       menu = FindWindowExA(nullptr, menu, "#32768", nullptr)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(menu, &owner);
    if (owner == processId && IsWindowVisible(menu)) return menu;
  }
  return nullptr;
}

// The process of a window.
inline DWORD WindowProcess(HWND window) {
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  return processId;
}

inline std::string ProcessImage(DWORD processId) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr) return {};
  char path[MAX_PATH] = {};
  DWORD size = sizeof path;
  bool ok = QueryFullProcessImageNameA(process, 0, path, &size);
  CloseHandle(process);
  return ok ? std::string(path, size) : std::string();
}

struct ProgramWindowSearch {
  std::string exe;  // lower case
  std::vector<HWND> found;
};

inline BOOL CALLBACK CollectProgramWindow(HWND window, LPARAM context) {
  auto& search = *reinterpret_cast<ProgramWindowSearch*>(context);
  char className[64] = {};
  GetClassNameA(window, className, sizeof className);
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  if (std::string(className) == kProgramWindowClass && Lower(ProcessImage(processId)) == search.exe) {
    search.found.push_back(window);
  }
  return TRUE;
}

// The top-level windows of the program's class whose process runs the program file `exe`.
inline std::vector<HWND> ProgramWindows(const std::string& exe) {
  ProgramWindowSearch search{Lower(exe), {}};
  EnumWindows(CollectProgramWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

inline std::string Caption(HWND window) {
  char text[256] = {};
  DWORD_PTR length = 0;
  SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &length);
  return text;
}

inline HWND LogBox(HWND window) { return FindWindowExA(window, nullptr, "EDIT", nullptr); }

// The log, the text of the program's EDIT control; "<no log box>" when there is none.
inline std::string LogText(HWND window) {
  HWND box = LogBox(window);
  if (box == nullptr) return "<no log box>";
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutA(box, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return "<no answer>";
  std::string text(length + 1, '\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutA(box, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 5000,
                           &copied)) {
    return "<no answer>";
  }
  text.resize(copied);
  return text;
}

// A child window's rectangle in its parent's client coordinates.
inline RECT ChildRect(HWND child) {
  RECT rect{};
  GetWindowRect(child, &rect);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

inline int ScreenDpi(int index) {
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, index);
  ReleaseDC(nullptr, screen);
  return dpi;
}

inline float PixelsToTwips(int pixels, int dpi) { return static_cast<float>(pixels) * kTwipsPerInch / dpi; }
inline int TwipsToPixels(float twips, int dpi) { return static_cast<int>(std::lround(twips * dpi / kTwipsPerInch)); }

// The window as the screen shows it, as a 24-bit BMP file at `path`. False when it cannot be taken.
inline bool SaveScreenshot(HWND window, const std::string& path) {
  RECT rect{};
  if (!GetWindowRect(window, &rect)) return false;
  int width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  bool ok = BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  SelectObject(memory, old);
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;  // bottom-up, as BMP files hold their rows
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  const int stride = (width * 3 + 3) & ~3;
  std::vector<char> pixels(static_cast<size_t>(stride) * height);
  ok = ok && GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
                       DIB_RGB_COLORS) == height;
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  if (!ok) return false;
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(&info), sizeof info);
  out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
  return static_cast<bool>(out);
}

class IrdeskWin32Test : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The program sees the screen's real dots per inch; so must the test that converts its twips.
    SetProcessDPIAware();
  }

  void SetUp() override {
    static int count = 0;
    ++count;
    name_ = "e2e" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(count);
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    folder_ = std::string(temp) + "irdesk-" + name_;
    ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr)) << folder_;
    // Before any program runs: nothing in this prefix may reach the real shutdown tool.
    static const std::string recorderProblem =
        InstallShutdownRecorder(WindowsPath(SHUTDOWN_RECORDER_BINARY), folder_ + "\\probe-record.txt");
    ASSERT_EQ(recorderProblem, "") << "no program is started without the shutdown recorder in place";
    ASSERT_TRUE(CopyFileA(WindowsPath(IRDESK_BINARY).c_str(), Program().c_str(), TRUE)) << GetLastError();
    // The programs this test starts inherit both.
    simulator_.emplace(irsim::kEnvironmentVariable, name_);
    shutdownRecord_.emplace(kShutdownRecordVariable, ShutdownRecord());
  }

  void TearDown() override {
    programs_.clear();  // killed if still running, before their files go
    irsims_.clear();
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder_ + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        DeleteFileA((folder_ + "\\" + found.cFileName).c_str());
      } while (FindNextFileA(search, &found));
      FindClose(search);
    }
    RemoveDirectoryA(folder_.c_str());
  }

  std::string Program() const { return folder_ + "\\irdesk.exe"; }
  std::string SettingsPath() const { return folder_ + "\\Settings.ini"; }
  std::string ShutdownRecord() const { return folder_ + "\\shutdown-record.txt"; }

  void WriteSettings(const std::string& text) const { std::ofstream(SettingsPath(), std::ios::binary) << text; }
  std::string Settings() const { return FileBytes(SettingsPath()); }

  // irsim serving this test's receiver with `script` (and `options` besides, each one word), once
  // its pipe is there.
  Process& StartIrsim(const std::string& script, const std::string& options = "") {
    std::string path = folder_ + "\\script-" + std::to_string(irsims_.size()) + ".irsim";
    std::ofstream(path, std::ios::binary) << script;
    irsims_.push_back(std::make_unique<Process>(InQuotes(WindowsPath(IRSIM_BINARY)) + " --name " + name_ +
                                                " --timeout 20 " + options + " " + InQuotes(path)));
    Process& irsim = *irsims_.back();
    EXPECT_TRUE(irsim.started());
    std::string pipe = PipePath(name_);
    EXPECT_TRUE(
        WaitUntil([&] { return WaitNamedPipeA(pipe.c_str(), 1) || GetLastError() == ERROR_SEM_TIMEOUT; }, 5000ms))
        << irsim.Stderr();
    return irsim;
  }

  // A copy of the program started from this test's folder, with `arguments` on its command line.
  Process& StartProcess(const std::string& arguments = "", bool standardHandles = true) {
    programs_.push_back(
        std::make_unique<Process>(InQuotes(Program()) + (arguments.empty() ? "" : " " + arguments), standardHandles));
    EXPECT_TRUE(programs_.back()->started());
    return *programs_.back();
  }

  // The program started, and its window once it is shown (else the test fails and window() is 0).
  Process& StartIrdesk(const std::string& arguments = "") {
    Process& program = StartProcess(arguments);
    window_ = nullptr;
    EXPECT_TRUE(WaitUntil(
        [&] {
          for (HWND window : ProgramWindows(Program()))
            if (IsWindowVisible(window)) window_ = window;
          return window_ != nullptr;
        },
        10000ms))
        << "the program's window did not show";
    return program;
  }

  HWND window() const { return window_; }

  // The log once it equals `expected`, or as it stands after `limit`.
  std::string WaitForLog(const std::string& expected, std::chrono::milliseconds limit = 5000ms) const {
    std::string log;
    WaitUntil([&] { return (log = LogText(window_)) == expected; }, limit);
    return log;
  }

  // Closes the program's window as a user does; true when the program then ends with exit code 0.
  bool CloseIrdesk(Process& program) {
    if (!PostMessageA(window_, WM_CLOSE, 0, 0)) return false;
    std::optional<DWORD> code = program.Wait(10000ms);
    return code == DWORD{0};
  }

  std::string name_;
  std::string folder_;
  std::optional<test_support::ScopedEnvironment> simulator_;
  std::optional<test_support::ScopedEnvironment> shutdownRecord_;
  HWND window_ = nullptr;
  std::vector<std::unique_ptr<Process>> irsims_;
  std::vector<std::unique_ptr<Process>> programs_;
};

}  // namespace irdesk::e2e
