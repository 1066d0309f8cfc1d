// SimWorld: what the sim's fakes share, one per test.
//
// The sim is the in-memory backend that the unit tests run the system code on: one fake per
// platform concern (sim_text_codec.h, sim_profile_files.h, sim_user_folders.h,
// sim_program_instance.h, sim_kernel_objects.h, sim_program_window.h, sim_window_hooks.h,
// sim_local_sockets.h, sim_watched_files.h, sim_other_programs.h), each implementing that concern's
// interface over one SimWorld, and SimOs (sim_os.h), which bundles one fake of each as the
// OsServices that the system code reaches through Os(). A test of logic that is handed one or two
// concerns may build just a world and those fakes.
//
// Deterministic and single-threaded. Everything outside the program is scripted by the test:
// HID interfaces and their input reports, the tick count, the window input that the program's
// message processing runs, timers, top-level windows of other programs, files, the answers of
// the main-window services. Every call of a fake is recorded here, in one record across the
// concerns, with its arguments and result.
//
// How time and input work:
// - Window input is a queue of functions. ProcessMessages runs them in order until the queue is
//   empty (input posted while it runs is run by the same call, as a message loop does).
// - A wait (MsgWaitForMultipleObjects) returns at once when a handle is signalled (lowest index
//   first) or window input is pending (result count). Otherwise it "sleeps": the next idle step
//   (AtIdle) happens, after its delay in virtual time, and the wait checks again; a finite wait
//   with nothing left to happen advances the tick count by its time and times out. An INFINITE
//   wait with nothing that could ever happen throws SimStalled (or posts stallInput, once).
// - Timers fire only when the test says so (FireTimer), through the input queue.
//
// SimStalled and SimMisuse are not derived from std::exception, so that no catch of
// std::exception in the system code (the matcher's guard, for example) can swallow them; each is
// also printed to standard error when thrown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace irdesk::sim {

// Thrown when the program would wait forever (or waits more often than waitLimit).
struct SimStalled {
  std::string message;
};

// Thrown when the program uses the system in a way Windows does not allow and that would corrupt
// memory there (a second read on an OVERLAPPED record whose read is still pending, a synchronous
// read that could never complete).
struct SimMisuse {
  std::string message;
};

// One recorded call. args: the arguments as text, joined by ", " (strings as they are, null
// pointers as "null", handles and counts in decimal, flags as 0x.. hex).
struct Call {
  std::string name;
  std::string args;
  int64_t result = 0;
};

// A kernel object behind one or more handles of the world's table: an event, an open device, a
// device information set (sim_kernel_objects.h defines them).
struct HandleObject {
  virtual ~HandleObject() = default;
};

class SimWorld;

// What every fake has: the world it works in, which outlives it. A fake registers with its world,
// which tells it when the test clears the record (ClearCalls) and when a file may have changed.
class SimFake {
 public:
  SimFake(const SimFake&) = delete;
  SimFake& operator=(const SimFake&) = delete;

 protected:
  explicit SimFake(SimWorld& world);
  virtual ~SimFake();

  SimWorld& world;

 private:
  friend class SimWorld;
  virtual void ClearRecords() {}                   // the fake's typed records of calls
  virtual void FileChanged(const std::string&) {}  // SetFile, RemoveFile, a profile write
};

class SimWorld {
 public:
  SimWorld();
  virtual ~SimWorld();
  SimWorld(const SimWorld&) = delete;
  SimWorld& operator=(const SimWorld&) = delete;

  // The most recently constructed world still alive (the default window procedure records into it).
  static SimWorld* Active();

  // --- Record of calls ---
  std::vector<Call> calls;
  size_t Count(std::string_view name) const;
  std::vector<Call> CallsNamed(std::string_view name) const;
  std::vector<std::string> CallNames() const;
  // Index in calls of the first call named name at or after from, or -1.
  ptrdiff_t IndexOf(std::string_view name, size_t from = 0) const;
  void ClearCalls();  // clears calls, closedHandleUses and every fake's typed records
  // Non-zero, non-(-1) handle values passed to a call while no object had that value.
  std::vector<Handle> closedHandleUses;
  // For the fakes: one call, as the record shows it.
  void Record(std::string name, std::string args, int64_t result);

  // --- Time ---
  uint32_t tick = 0;                // what GetTickCount returns
  uint32_t tickAdvancePerRead = 0;  // added to tick after every GetTickCount call

  // --- Window input ---
  // Window input: run by the next ProcessMessages (also the one inside a pumping MessageBox).
  void PostInput(std::function<void()> input);
  size_t PendingInput() const { return input_.size(); }
  // What the system's ProcessMessages does (the kernel fake's, and a modal box's pump): recorded
  // as a ProcessMessages call, then runs the window input until none is left.
  void ProcessMessages();
  int processMessagesCount = 0;

  // --- Idle steps and the waits ---
  // Something that happens while the program sleeps in a wait, delayMs of virtual time after the
  // sleep starts (or after the step before it). It runs inside the wait, so it should only change
  // the outside world: deliver a report, signal an event, PostInput.
  void AtIdle(std::function<void()> step, uint32_t delayMs = 0);
  // Window input that arrives while the program sleeps: AtIdle that posts input.
  void InputAtIdle(std::function<void()> input, uint32_t delayMs = 0);
  size_t PendingIdleSteps() const { return idle_.size(); }
  // When set, a wait that would stall posts this as window input (and clears it) instead of
  // throwing SimStalled; e.g. a test that lets the program run until it is idle, then stops it.
  std::function<void()> stallInput;
  uint64_t waitLimit = 1000000;  // more MsgWaitForMultipleObjects calls than this throw SimStalled
  uint64_t WaitCount() const { return waitCount_; }
  // For the wait: counts it, and throws SimStalled when it is one more than waitLimit.
  void CountWait();
  // For the wait, when nothing it waits for has come: sleeps, with remainingMs of its time left
  // (kInfinite: no limit). kStepped: the next idle step ran after its delay, or an INFINITE wait
  // with none left got stallInput as window input; the wait looks again. kTimedOut: the time ran
  // out first (the tick count advanced by it). kStalled: an INFINITE wait that nothing can end.
  enum class Sleep { kStepped, kTimedOut, kStalled };
  Sleep SleepInWait(uint32_t& remainingMs);
  [[noreturn]] void Stall(const std::string& why);
  [[noreturn]] static void Misuse(const std::string& why);

  // --- The handle table of kernel objects ---
  bool IsOpen(Handle handle) const;
  size_t OpenHandleCount() const;
  // Puts the object behind the lowest free value, as Windows reuses handle values, so that a use
  // after close shows.
  Handle AddHandle(std::shared_ptr<HandleObject> object);
  // The object behind handle, or null (a use of a closed value is noted when noteIfClosed).
  HandleObject* FindHandle(Handle handle, bool noteIfClosed = true);
  void RemoveHandle(Handle handle);
  const std::map<Handle, std::shared_ptr<HandleObject>>& Handles() const { return handles_; }

  // --- Windows: the program's main window and other programs' top-level windows ---
  // The window fake and the other-programs fake make and end them; the hooks fake reaches their
  // window longs, and timers, arrivals and posted messages their procedures.
  void AddWindow(Handle window);  // a window from now on, its procedure DefaultWindowProc
  void RemoveWindow(Handle window);
  bool IsWindow(Handle window) const;
  // The window's value at index (kGwlWndProc: its procedure); only for a window (IsWindow).
  LParam& WindowLong(Handle window, int32_t index);
  // Calls the window's current procedure now (SendMessage); 0 for an unknown window.
  LResult SendToWindow(Handle window, uint32_t message, WParam wParam, LParam lParam);
  // The window procedure every window starts with: records "DefWindowProc" and returns 0.
  static LResult IRDESK_CALLBACK DefaultWindowProc(Handle window, uint32_t message, WParam wParam, LParam lParam);

  // --- Files, names compared without regard to letter case ---
  // The private-profile calls, whole-file reads, watches and the folder checks see the same files;
  // every change of one is seen by the file watches.
  void SetFile(const std::string& name, std::string contents);
  std::optional<std::string> File(const std::string& name) const;
  void RemoveFile(const std::string& name);
  // Folders that are not there until CreateFolder makes them: WatchFile fails for a file in one.
  // Lower case.
  std::vector<std::string> missingFolders;

 private:
  friend class SimFake;
  struct IdleStep {
    std::function<void()> step;
    uint32_t delayMs = 0;
  };

  std::vector<SimFake*> fakes_;
  std::deque<std::function<void()>> input_;
  std::deque<IdleStep> idle_;
  uint64_t waitCount_ = 0;
  std::map<Handle, std::shared_ptr<HandleObject>> handles_;
  std::map<Handle, std::map<int32_t, LParam>> windows_;  // every window, with its window longs
  std::map<std::string, std::string> files_;             // key: lower-case name
  SimWorld* previousActive_ = nullptr;
};

}  // namespace irdesk::sim
