#include "platform/linux/other_display.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace irdesk::linux_backend {

std::optional<std::vector<unsigned char>> WindowProperty(Display* display, Window window, Atom property, Atom type,
                                                         int wantFormat, Atom* actualTypeOut) {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1 << 20, False, type, &actualType, &format, &count, &after,
                         &data) != Success) {
    return std::nullopt;
  }
  std::optional<std::vector<unsigned char>> result;
  if (data != nullptr && actualType != None && format == wantFormat) {
    size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;  // Xlib's units
    result.emplace(data, data + count * unit);
    if (actualTypeOut != nullptr) *actualTypeOut = actualType;
  }
  if (data != nullptr) XFree(data);
  return result;
}

std::optional<std::vector<Window>> WindowList(Display* display, Window window, Atom name) {
  auto bytes = WindowProperty(display, window, name, XA_WINDOW, 32);
  if (!bytes) return std::nullopt;
  std::vector<Window> windows(bytes->size() / sizeof(long));
  for (size_t i = 0; i < windows.size(); ++i) {
    long value = 0;
    std::memcpy(&value, bytes->data() + i * sizeof(long), sizeof value);
    windows[i] = static_cast<Window>(value);
  }
  return windows;
}

namespace {

// The connection whose errors are being caught, and the handler that was there before.
OtherDisplay* gCatching = nullptr;
XErrorHandler gOuterHandler = nullptr;

}  // namespace

OtherDisplay::ErrorScope::ErrorScope(OtherDisplay& owner) : previousCatching_(gCatching) {
  gCatching = &owner;
  previousHandler_ = XSetErrorHandler(&OtherDisplay::OnXError);
  if (previousCatching_ == nullptr) gOuterHandler = previousHandler_;
}

OtherDisplay::ErrorScope::~ErrorScope() {
  XSetErrorHandler(previousHandler_);
  gCatching = previousCatching_;
}

int OtherDisplay::OnXError(Display* display, XErrorEvent* error) {
  if (gCatching != nullptr && display == gCatching->display_) {
    gCatching->errorSeen_ = true;
    gCatching->lastErrorSerial_ = error->serial;
    return 0;
  }
  return gOuterHandler != nullptr ? gOuterHandler(display, error) : 0;
}

OtherDisplay::~OtherDisplay() {
  if (display_ == nullptr) return;
  ErrorScope scope(*this);  // closing reads the errors of requests not yet answered
  XCloseDisplay(display_);
}

bool OtherDisplay::Open() {
  if (opened_) return display_ != nullptr;
  opened_ = true;
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || name[0] == '\0') return false;
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) return false;
  root_ = DefaultRootWindow(display_);
  char* names[] = {const_cast<char*>("UTF8_STRING"),
                   const_cast<char*>("_NET_WM_NAME"),
                   const_cast<char*>("_NET_CLIENT_LIST"),
                   const_cast<char*>("_NET_CLIENT_LIST_STACKING"),
                   const_cast<char*>("_NET_SUPPORTING_WM_CHECK"),
                   const_cast<char*>("_NET_SUPPORTED"),
                   const_cast<char*>("_NET_ACTIVE_WINDOW"),
                   const_cast<char*>("_NET_WM_PID"),
                   const_cast<char*>("WM_STATE")};
  Atom atoms[9] = {};
  XInternAtoms(display_, names, 9, False, atoms);
  atoms_.utf8 = atoms[0];
  atoms_.netWmName = atoms[1];
  atoms_.clientList = atoms[2];
  atoms_.clientListStacking = atoms[3];
  atoms_.supportingWmCheck = atoms[4];
  atoms_.supported = atoms[5];
  atoms_.activeWindow = atoms[6];
  atoms_.netWmPid = atoms[7];
  atoms_.wmState = atoms[8];
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  stamp_ = XCreateWindow(display_, root_, 0, 0, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, CWEventMask,
                         &attributes);
  // Before anything is read, so that no change after the first reading goes unreported.
  XSelectInput(display_, root_, SubstructureNotifyMask | PropertyChangeMask);
  return true;
}

namespace {

// X's time: milliseconds, in 32 bits that wrap.
uint32_t Milliseconds(std::chrono::steady_clock::duration since) {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace

void OtherDisplay::TakeServerTime() {
  // A property change on our own window comes back with the server's timestamp. Being a round
  // trip, it also brings in every event the server sent us before it.
  const auto asked = std::chrono::steady_clock::now();
  unsigned char byte = 0;
  XChangeProperty(display_, stamp_, XA_WM_NAME, XA_STRING, 8, PropModeReplace, &byte, 1);
  XEvent event;
  XFlush(display_);
  // A server on this machine answers within tens of microseconds: looked for without sleeping
  // meanwhile, since waking again after a sleep costs as long again (and more when busy), then
  // waited for.
  bool got = false;
  pollfd socket{ConnectionNumber(display_), POLLIN, 0};
  const auto until = asked + kStampSpin;
  while (!got && std::chrono::steady_clock::now() < until) {
    if (poll(&socket, 1, 0) > 0) got = XCheckWindowEvent(display_, stamp_, PropertyChangeMask, &event);
  }
  if (!got) XWindowEvent(display_, stamp_, PropertyChangeMask, &event);
  stampTakenAt_ = std::chrono::steady_clock::now();
  stampTime_ = event.xproperty.time;
  stampTaken_ = true;
  // A server on this machine (Xorg, Xvfb, XWayland) counts the monotonic clock's milliseconds, as
  // steady_clock does: its time then lies between our clock's before the request and after the
  // reply, and it never drifts from ours.
  const auto serverTime = static_cast<uint32_t>(stampTime_);
  const uint32_t fromAsked = serverTime - Milliseconds(asked.time_since_epoch());
  stampOnOurClock_ = fromAsked <= Milliseconds(stampTakenAt_ - asked) + 1;
}

unsigned long OtherDisplay::PostTime() {
  auto now = std::chrono::steady_clock::now();
  if (!stampTaken_ || (!stampOnOurClock_ && now - stampTakenAt_ > kStampTrusted)) {
    TakeServerTime();
    now = stampTakenAt_;
  }
  // The reply was read after the server stamped it: moved on from the reading, the time stays
  // at or behind the server's. Another clock may tick late by up to a millisecond (Xorg's coarse
  // monotonic clock) and drift a little: one millisecond less for it.
  uint32_t since = Milliseconds(now - stampTakenAt_);
  if (!stampOnOurClock_) since = since > 0 ? since - 1 : 0;
  return static_cast<uint32_t>(stampTime_) + since;
}

bool OtherDisplay::ErrorsSince(unsigned long serial) const {
  // Errors come in request order, so the last one tells; the difference survives a wrap.
  return errorSeen_ && static_cast<long>(lastErrorSerial_ - serial) >= 0;
}

size_t OtherDisplay::AddEventWatcher(std::function<void(const XEvent&)> watcher) {
  watchers_.push_back(std::move(watcher));
  return watchers_.size() - 1;
}

void OtherDisplay::TakeArrivedEvents() {
  // Xlib's read tries the socket several times over even when nothing came (the window watch asks
  // every period): one look at the socket first, unless the loop's look in this millisecond found
  // nothing, and the read only when it has something or requests wait to be sent, which the read
  // flushes.
  pollfd socket{ConnectionNumber(display_), POLLIN, 0};
  if (XNextRequest(display_) != readAtRequest_ || (quietAt_ != NowMs() && poll(&socket, 1, 0) != 0)) {
    XEventsQueued(display_, QueuedAfterReading);
    readAtRequest_ = XNextRequest(display_);
  }
  TakeEvents();
}

void OtherDisplay::AddToLoop(EventLoop& loop) {
  loop.AddDescriptors({[this](EventLoop::Look, std::vector<pollfd>& fds) {
                         if (display_ != nullptr) fds.push_back({ConnectionNumber(display_), POLLIN, 0});
                       },
                       [this](EventLoop::Look, std::span<const pollfd> polled) { TookLook(polled); }});
}

void OtherDisplay::TookLook(std::span<const pollfd> polled) {
  if (polled.empty()) return;
  if (polled[0].revents == 0) {
    quietAt_ = NowMs();
    return;
  }
  // Read now, or the wait would wake again at once; Xlib reads only into an empty queue, so the
  // watchers take what it holds first (they only note what changed). A late error of an earlier
  // request is ours. What is read may not be all that came, so the next look polls again.
  quietAt_ = UINT64_MAX;
  ErrorScope scope(*this);
  TakeEvents();
  XEventsQueued(display_, QueuedAfterReading);
  readAtRequest_ = XNextRequest(display_);
  TakeEvents();
}

void OtherDisplay::TakeEvents() {
  while (XEventsQueued(display_, QueuedAlready) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    // A destroyed window takes our selection with it; its id may later name another window.
    if (event.type == DestroyNotify) selections_.erase(event.xdestroywindow.window);
    for (const auto& watcher : watchers_) watcher(event);
  }
}

void OtherDisplay::SelectEvents(size_t watcher, Window window, long mask) {
  auto found = selections_.find(window);
  if (found == selections_.end()) {
    if (mask == NoEventMask) return;
    found = selections_.emplace(window, Selection{}).first;
  }
  Selection& selection = found->second;
  selection.wishes.resize(watchers_.size());
  selection.wishes[watcher] = mask;
  long wanted = NoEventMask;
  for (long wish : selection.wishes) wanted |= wish;
  if (wanted != selection.selected) XSelectInput(display_, window, wanted);
  selection.selected = wanted;
  if (wanted == NoEventMask) selections_.erase(found);
}

void OtherDisplay::ForgetWindow(Window window) { selections_.erase(window); }

}  // namespace irdesk::linux_backend
