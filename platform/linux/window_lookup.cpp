#include "platform/linux/window_lookup.h"

#include <X11/Xatom.h>

#include <algorithm>

#include "platform/common/title_case.h"
#include "platform/common/utf8.h"

namespace irdesk::linux_backend {
namespace {

// What we select on every window whose title we keep: title changes, and its destruction (after
// which its id may name another window). A frame whose children are looked at adds their
// creation, destruction, restacking and reparenting.
constexpr long kFollowMask = PropertyChangeMask | StructureNotifyMask;
constexpr long kFrameMask = kFollowMask | SubstructureNotifyMask;

std::vector<Window> Children(Display* display, Window window) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> result;
  if (XQueryTree(display, window, &root, &parent, &children, &count) != 0 && children != nullptr) {
    result.assign(children, children + count);
  }
  if (children != nullptr) XFree(children);
  return result;
}

}  // namespace

std::optional<std::string> WindowTitle(Display* display, Window window, const OtherDisplay::Atoms& atoms) {
  if (auto name = WindowProperty(display, window, atoms.netWmName, atoms.utf8, 8))
    return std::string(name->begin(), name->end());
  Atom type = None;
  if (auto name = WindowProperty(display, window, XA_WM_NAME, AnyPropertyType, 8, &type)) {
    // STRING is Latin-1, whose bytes are the first 256 code points.
    if (type == XA_STRING) return Utf8FromText(std::u16string(name->begin(), name->end()));
    return std::string(name->begin(), name->end());  // UTF8_STRING; other encodings as their bytes
  }
  return std::nullopt;
}

WindowLookup::WindowLookup(OtherDisplay& display)
    : display_(display), watcher_(display_.AddEventWatcher([this](const XEvent& event) { Take(event); })) {}

void WindowLookup::Take(const XEvent& event) {
  const OtherDisplay::Atoms& atoms = display_.atoms();
  switch (event.type) {
    case PropertyNotify: {
      const XPropertyEvent& property = event.xproperty;
      if (property.window == display_.root()) {
        if (property.atom == atoms.clientList || property.atom == atoms.clientListStacking) stale_ = true;
      } else if (property.atom == XA_WM_NAME || property.atom == atoms.netWmName) {
        auto followed = followed_.find(property.window);
        if (followed != followed_.end()) {
          followed->second.titleKnown = false;
          stale_ = true;  // a title that comes or goes also changes which windows are candidates
        }
      }
      break;
    }
    case DestroyNotify:
      if (followed_.erase(event.xdestroywindow.window) > 0) stale_ = true;
      break;
    case CreateNotify:
    case ReparentNotify:
    case CirculateNotify:
      if (!fromClientList_) stale_ = true;  // the client list alone says which windows count
      break;
    case ConfigureNotify:
      // A window's own report is about its geometry; its parent's report may be a restacking.
      if (!fromClientList_ && event.xconfigure.event != event.xconfigure.window) stale_ = true;
      break;
    default: break;
  }
}

WindowLookup::Followed* WindowLookup::Follow(Window window, FollowedMap& previous) {
  auto kept = previous.extract(window);
  Followed& followed = kept ? followed_.insert(std::move(kept)).position->second : followed_[window];
  if (followed.titleKnown) return &followed;
  Display* display = display_.display();
  unsigned long since = NextRequest(display);
  // Selected before the title is read, so that a change after the reading is reported.
  if (followed.mask == 0) Select(window, followed, kFollowMask);
  followed.title = WindowTitle(display, window, display_.atoms());
  followed.titleKnown = true;
  if (display_.ErrorsSince(since)) {
    followed_.erase(window);  // gone meanwhile: nothing we selected on it holds
    display_.ForgetWindow(window);
    return nullptr;
  }
  return &followed;
}

void WindowLookup::Select(Window window, Followed& followed, long mask) {
  if (followed.mask == mask) return;
  display_.SelectEvents(watcher_, window, mask);
  followed.mask = mask;
}

void WindowLookup::Rebuild() {
  Display* display = display_.display();
  const Window root = display_.root();
  const Window stamp = display_.stamp();
  stale_ = false;
  FollowedMap previous;
  previous.swap(followed_);
  candidates_.clear();
  auto add = [&](Window window) {
    if (window == stamp) return;
    Followed* followed = Follow(window, previous);
    if (followed == nullptr) return;
    Select(window, *followed, kFollowMask);
    if (followed->title) candidates_.push_back({window, FoldTitleCase(TextFromUtf8(*followed->title))});
  };
  std::optional<std::vector<Window>> clients = WindowList(display, root, display_.atoms().clientListStacking);
  if (clients) {
    std::reverse(clients->begin(), clients->end());  // the list runs bottom to top
  } else {
    clients = WindowList(display, root, display_.atoms().clientList);
  }
  fromClientList_ = clients.has_value();
  if (fromClientList_) {
    for (Window window : *clients) add(window);
  } else {
    // An untitled child of the root is a window manager's frame; a client in it counts when it
    // has a title (one without a title could never be found, so its WM_STATE does not matter).
    std::vector<Window> tops = Children(display, root);
    for (auto top = tops.rbegin(); top != tops.rend(); ++top) {
      if (*top == stamp) continue;
      Followed* followed = Follow(*top, previous);
      if (followed == nullptr) continue;
      if (followed->title) {
        Select(*top, *followed, kFollowMask);
        candidates_.push_back({*top, FoldTitleCase(TextFromUtf8(*followed->title))});
        continue;
      }
      unsigned long since = NextRequest(display);
      Select(*top, *followed, kFrameMask);  // before its children are read
      std::vector<Window> inner = Children(display, *top);
      if (display_.ErrorsSince(since)) {
        followed_.erase(*top);
        display_.ForgetWindow(*top);
        continue;
      }
      for (auto child = inner.rbegin(); child != inner.rend(); ++child) add(*child);
    }
  }
  // Windows that no longer count: our selection on them would only bring needless events.
  for (const auto& [window, followed] : previous) display_.SelectEvents(watcher_, window, NoEventMask);
}

Handle WindowLookup::Find(const std::string& titleUtf8) {
  if (!display_.Open()) return 0;
  OtherDisplay::ErrorScope scope(display_);
  display_.TakeServerTime();
  display_.TakeEvents();
  return FindCandidate(FoldTitleCase(TextFromUtf8(titleUtf8)));
}

Handle WindowLookup::FindAsKnown(const std::u16string& foldedTitle) {
  if (!display_.Open()) return 0;
  OtherDisplay::ErrorScope scope(display_);
  display_.TakeArrivedEvents();
  return FindCandidate(foldedTitle);
}

Handle WindowLookup::FindCandidate(const std::u16string& foldedTitle) {
  if (stale_) Rebuild();
  for (const Candidate& candidate : candidates_) {
    if (candidate.foldedTitle == foldedTitle) return static_cast<Handle>(candidate.window);
  }
  return 0;
}

}  // namespace irdesk::linux_backend
