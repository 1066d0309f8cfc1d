// Other programs: finding their windows and posting to them, bringing one to the front, real
// keyboard and mouse input, and starting programs, documents and the power-off.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/types.h"

namespace irdesk {

// One key of real keyboard input: a virtual-key code pressed (down) or released.
struct KeyInput {
  uint32_t virtualKey = 0;
  bool down = true;
  bool operator==(const KeyInput&) const = default;
};

// The window in front: the one that has the user's attention, its title and its program.
struct ForegroundWindowInfo {
  Handle window = 0;  // 0: none (no window in front, or no display)
  Text title;         // as the system gives it
  Text program;       // its program's file name without the folder ("vlc.exe", "firefox-esr"); empty when unknown
  bool operator==(const ForegroundWindowInfo&) const = default;
};

// A program StartProgram started: never 0, never given twice.
using ProgramId = uint64_t;

// Variables given to a started program on top of this program's own environment.
using ProgramEnvironment = std::vector<std::pair<std::string, std::string>>;

// The Windows build's ShutdownCommandLine (the sim behaves as Windows does).
inline constexpr char kWindowsShutdownCommandLine[] = "c:\\windows\\system32\\shutdown.exe -s -f -t 2";

class OtherPrograms {
 public:
  virtual ~OtherPrograms() = default;

  // The top-level window whose title is windowName (the class is not used), or 0. Letter case does
  // not count, as Windows compares titles: platform/common/title_case.h.
  virtual Handle FindWindowA(const char* windowName) = 0;
  // The same lookup from what this program has already been told about the windows, without asking
  // anew: where that takes a round trip to a display server (Linux), a change made just before the
  // call may show only at a later call. For lookups repeated on a timer (the window watch), whose
  // next look sees what this one missed. Windows: FindWindowA itself, which asks no one.
  virtual Handle FindWindowAsKnown(const char* windowName) = 0;
  virtual int32_t PostMessageA(Handle window, uint32_t message, WParam wParam, LParam lParam) = 0;
  // Starts commandLine as a new process with the show state and does not wait for it. Returns false
  // when it could not be started; then failure (when given) holds the system's reason, as the
  // system words it.
  virtual bool StartProcess(const char* commandLine, int32_t showState, std::string* failure = nullptr) = 0;
  // Opens the document at path with the user's program for its kind (Windows: the shell's "open";
  // Linux: xdg-open), without waiting. False when nothing could be started.
  virtual bool OpenDocument(const Text& path) = 0;
  // The command line that powers the computer off after 2 seconds, forcing running programs to
  // close, in the way this system gives a desktop user without administrator rights.
  virtual std::string ShutdownCommandLine() = 0;

  // --- Real input and the front window, started programs ------------------------------------------
  // Brings window to the front and gives it the keyboard focus (restoring it when minimised), as
  // a user's click on it would. True when it is the window with the focus as the call returns;
  // false for no such window or when the system refused (nothing else changes then).
  virtual bool BringWindowToFront(Handle window) = 0;
  // The foreground window now. Asked anew at each call; never fails (none: window 0). Its handle
  // is the one FindWindowA gives for the window, so it can be posted to and brought to the front.
  virtual ForegroundWindowInfo ForegroundWindow() = 0;
  // Presses and releases keys in order as real keyboard input, which goes to whatever has the
  // keyboard focus and reaches programs as a keyboard's own (Windows: SendInput; Linux: XTest).
  // True when all were sent; false, with nothing sent, when a key has no place on this system's
  // keyboard or there is no input to send to.
  virtual bool SendKeyInput(const std::vector<KeyInput>& keys) = 0;
  // clicks (1 or 2, a double click) of the left mouse button as real input: at the client origin
  // of window, the pointer moved there first, or where the pointer is when window is 0. True when
  // sent; false for a window that does not exist or no input to send to.
  virtual bool SendClickInput(Handle window, int32_t clicks) = 0;
  // False when SendClickInput cannot place a click at window's origin: a window whose place this
  // program cannot learn (a Wayland window: the compositor tells no client); the desktop's notes
  // then say so, once a run. True for any other window.
  virtual bool CanClickAtWindow(Handle window) = 0;
  // Starts the program of commandLine, shown normally, with environment added to this program's
  // own (replacing a variable of the same name), without a command shell and without waiting for
  // it. Windows gives the command line as written to CreateProcess; Linux splits it into words as
  // a POSIX shell does, with no expansion at all (see CommandLineProblem), and searches the first
  // on PATH. A program that has ended is collected by ProcessMessages, so none stays a zombie.
  // Its id, or 0 when nothing could be started; then failure (when given) holds the system's
  // reason, as the system words it ("No such file or directory").
  virtual ProgramId StartProgram(const std::string& commandLine, const ProgramEnvironment& environment,
                                 std::string* failure = nullptr) = 0;
  // Whether the program StartProgram gave id runs still. Asked now; false for an id it never gave.
  virtual bool ProgramRunning(ProgramId id) = 0;
  // Why StartProgram cannot take commandLine as written (a phrase for the log: "an unclosed
  // quote"), or an empty text when it can try.
  virtual std::string CommandLineProblem(const std::string& commandLine) = 0;

  // --- What the desktop allows ----------------------------------------------------------------------
  // Lines for the log (CR LF ended) about what this desktop lets irdesk do to other programs, each
  // given once: on a Linux Wayland session, what its compositor offers (given from the start), and
  // an action it could not carry out there. Empty everywhere else. Asked at start and after every
  // action.
  virtual std::vector<Text> TakeDesktopNotes() = 0;
};

}  // namespace irdesk
