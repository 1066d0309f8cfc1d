// The toolkit's connection to the display (FLTK keeps one per process) and its part in the event
// loop: the wait sleeps on the connection and ends for the events Xlib has queued, the pump runs
// the toolkit (input, its timeouts, painting) first, and only when it has something to do, so that
// a pass with nothing pending costs one system call. Without a display there is no such part: the
// program runs headless.
#pragma once

#include "platform/linux/event_loop.h"

namespace irdesk::linux_backend {

// Opens the toolkit's connection to the display named by DISPLAY, once per process. False when
// DISPLAY is unset or empty, or the display cannot be opened.
bool OpenToolkitDisplay();
// The descriptor of that connection, or -1.
int ToolkitDisplayFd();

class ToolkitDisplay {
 public:
  // Opens the display (OpenToolkitDisplay) and, when there is one, registers with the loop.
  explicit ToolkitDisplay(EventLoop& loop);
  ToolkitDisplay(const ToolkitDisplay&) = delete;
  ToolkitDisplay& operator=(const ToolkitDisplay&) = delete;

  bool Headless() const { return headless_; }

 private:
  // Sends the requests still in Xlib's buffer, before a sleep or a look at Xlib's queue.
  void FlushRequests();
  // Whether Fl::check would do anything but read the display.
  bool ToolkitHasWork() const;
  void AddFds(EventLoop::Look look, std::vector<pollfd>& fds);
  void Took(EventLoop::Look look, std::span<const pollfd> polled);
  void RunToolkit();

  const bool headless_;
  bool toolkitDue_ = false;           // the pump's look found work for the toolkit
  unsigned long flushedRequest_ = 0;  // XNextRequest after the last flush
};

}  // namespace irdesk::linux_backend
