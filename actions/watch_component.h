// The window-watch component: WatchManager watches for a top-level window whose title is one of a
// list of names and reports the window it finds through the event EventMsg of the WatchSource
// attached to it. The main window's handler of that event sets OkTarget, the target of "OK".
//
// The component runs on the window thread only: a thread timer (set through the platform) calls
// it from the message pump, like every other handler of the program.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/os.h"

namespace irdesk {

// Results of the component's methods, with the values of the HRESULTs they stand for.
inline constexpr int32_t kSOk = 0;
inline constexpr int32_t kSFalse = 1;
inline constexpr int32_t kEInvalidArg = static_cast<int32_t>(0x80070057u);
inline constexpr int32_t kEPointer = static_cast<int32_t>(0x80004003u);
inline constexpr int32_t kEFail = static_cast<int32_t>(0x80004005u);

// The ID of EventMsg that carries the handle of the window found, in decimal.
inline constexpr int32_t kWindowFoundId = 3;

// The event source handed to the manager. EventMsg is delivered synchronously to the one
// connected handler and dropped when none is connected.
class WatchSource {
 public:
  using EventMsgHandler = std::function<void(const Text& strMessage, int32_t ID)>;

  // Connects handler (replacing any other); an empty handler disconnects.
  void Connect(EventMsgHandler handler) { handler_ = std::move(handler); }
  void Disconnect() { handler_ = nullptr; }
  // Raises EventMsg; a failure of the handler comes back to the caller.
  void RaiseEventMsg(const Text& strMessage, int32_t ID) const {
    if (handler_) handler_(strMessage, ID);
  }

 private:
  EventMsgHandler handler_;
};

// Watches for the windows of its watch list while a source is attached: every period it looks the
// names up in their order with FindWindowAsKnown (FindWindowA from what the platform already
// knows, so that an idle period asks no display server) and takes the first window found. Each time that window
// differs from the one last reported, the source gets EventMsg(handle in decimal, 3). A window that
// goes away is not reported: the last one reported stays the target, and is not reported again
// when it comes back.
class WatchManager {
 public:
  WatchManager() = default;
  ~WatchManager();  // stops the timer of an attached source
  WatchManager(const WatchManager&) = delete;
  WatchManager& operator=(const WatchManager&) = delete;

  // Attaches source (replacing an attached one) and starts watching with a period of
  // periodMs milliseconds. *attached (may be null) becomes -1 when watching started, else 0.
  // kSOk; kEPointer for a null source; kEInvalidArg for a period below 1; kEFail when the
  // platform gives no timer (nothing is then attached).
  int32_t AttachSource(const std::shared_ptr<WatchSource>& source, int32_t periodMs, int16_t* attached);
  // The ";"-separated titles to look for, in the order given; empty names are skipped. kSOk.
  int32_t SetWatchList(const Text& names);
  // Stops watching for source. *reported (may be null) becomes the number of windows reported to
  // it. kSOk; kSFalse when source is not the attached one (nothing changes).
  int32_t DetachSource(const std::shared_ptr<WatchSource>& source, int32_t* reported);
  // The period in milliseconds; restarts the timer of an attached source when it changes. kSOk;
  // kEInvalidArg for a value below 1; kEFail when the platform gives no new timer (watching has
  // then stopped, the source stays attached).
  int32_t SetWatchValue(int32_t periodMs);

  // One look at the watch list; the timer calls it every period. Public for the timer callback.
  void Watch();

 private:
  bool StartTimer();
  void StopTimer();

  std::shared_ptr<WatchSource> source_;
  std::vector<std::string> names_;  // in the ANSI code page
  int32_t periodMs_ = 100;
  uintptr_t timerId_ = 0;
  Handle lastReported_ = 0;
  int32_t reportedCount_ = 0;
};

// What the main window's handler of EventMsg (FrmMain::oNotify_EventMsg) does: for ID 3 OkTarget becomes strMessage
// read as a decimal integer (an optional "-", then digits, within 32 bits). Other IDs, and a text that is not such a
// number, leave OkTarget as it is.
void TakeWatchReport(const Text& strMessage, int32_t ID);

}  // namespace irdesk
