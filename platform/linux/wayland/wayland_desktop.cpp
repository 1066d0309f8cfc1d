/*
 * Keeps a list of the compositor's toplevel windows, finds and activates them, and hands keys and
 * clicks to WaylandInput. Events reach the static listeners from the event loop's callbacks or
 * from inside Roundtrip, and both paths change toplevels_. A window's news gathers in its pending
 * fields and counts from OnDone on. Roundtrip erases closed windows and can drop the whole
 * connection, so no Toplevel pointer may be kept across it; a Handle may, and is looked up again.
 * After Drop the lookups and the send calls answer with false, 0 or an empty result.
 */
#include "platform/linux/wayland/wayland_desktop.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/common/title_case.h"
#include "platform/common/utf8.h"
#include "platform/linux/wayland/wayland_input.h"
#include "virtual-keyboard-unstable-v1-client.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client.h"
#include "wlr-virtual-pointer-unstable-v1-client.h"

namespace irdesk::linux_backend {

namespace {

// An empty variable counts as unset, so callers need to test only for null.
const char* Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

}  // namespace

// One toplevel window as the compositor last said with a done; what comes before the done waits.
struct WaylandDesktop::Toplevel {
  // This struct has no destructor that destroys the proxy: whoever erases a Toplevel must do it
  // first, as Roundtrip and Drop do.
  zwlr_foreign_toplevel_handle_v1* proxy = nullptr;
  Handle handle = 0;
  bool known = false;  // a first done has come
  std::string title, appId;
  bool active = false;
  std::string pendingTitle, pendingAppId;
  bool pendingActive = false;
  bool closed = false;

  static void OnTitle(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) {
    static_cast<Toplevel*>(data)->pendingTitle = title;
  }
  static void OnAppId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId) {
    static_cast<Toplevel*>(data)->pendingAppId = appId;
  }
  // Stands in for both output events, entering and leaving. Each event needs a function even when
  // it is of no interest, because libwayland ends the program on a null one.
  static void OnOutput(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
  // The array is the window's full set of states, not a change to it, so a set without ACTIVATED
  // makes the window inactive. Its size is in bytes: 8 bytes are two states.
  static void OnState(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
    bool active = false;
    const size_t count = states->size / sizeof(uint32_t);
    for (size_t i = 0; i < count; ++i) {
      uint32_t state = 0;
      std::memcpy(&state, static_cast<const char*>(states->data) + i * sizeof state, sizeof state);
      if (state == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) active = true;
    }
    static_cast<Toplevel*>(data)->pendingActive = active;
  }
  // Copies the pending values and leaves them in place, because the next batch may bring only what
  // changed: after a new title alone, pendingAppId must still hold the old app id.
  static void OnDone(void* data, zwlr_foreign_toplevel_handle_v1*) {
    auto* self = static_cast<Toplevel*>(data);
    self->known = true;
    self->title = self->pendingTitle;
    self->appId = self->pendingAppId;
    self->active = self->pendingActive;
  }
  // Only marks the window. The searches skip it from now on, and the next Roundtrip destroys its
  // proxy and erases it.
  static void OnClosed(void* data, zwlr_foreign_toplevel_handle_v1*) { static_cast<Toplevel*>(data)->closed = true; }
  static void OnParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}
};

std::string WaylandSessionName() {
  for (const char* name : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP"}) {
    if (const char* value = Environment(name)) return value;
  }
  const char* socket = Environment("WAYLAND_DISPLAY");
  return std::string("the compositor at ") + (socket != nullptr ? socket : "wayland-0");
}

Text WaylandSessionNote(const std::string& session, const WaylandOffer& offer) {
  std::vector<const char16_t*> missing;
  if (!offer.toplevels) missing.push_back(u"zwlr_foreign_toplevel_manager_v1");
  if (!offer.keyboard) missing.push_back(u"zwp_virtual_keyboard_manager_v1");
  if (!offer.pointer) missing.push_back(u"zwlr_virtual_pointer_manager_v1");
  Text line = u"Wayland session (" + TextFromUtf8(session) + u")";
  // The order of the tests matters: a single missing protocol is both first and last and must get
  // "without". Two read "without A and B", three "without A, B and C".
  for (size_t i = 0; i < missing.size(); ++i) {
    line += i == 0 ? u" without " : i + 1 == missing.size() ? u" and " : u", ";
    line += missing[i];
  }
  if (missing.size() == 3) return line + u": actions reach X11 programs only.\r\n";
  return line + u": Wayland programs' windows get post delivery as focus delivery.\r\n";
}

WaylandDesktop::WaylandDesktop(EventLoop& loop) {
  // Without this test wl_display_connect(nullptr) would fall back to the default socket name and
  // could connect although no Wayland session was announced.
  if (Environment("WAYLAND_DISPLAY") == nullptr) return;
  display_ = wl_display_connect(nullptr);
  if (display_ == nullptr) return;
  // Static because libwayland keeps the pointer to the listener rather than a copy; the other
  // listeners here are static for the same reason.
  static const wl_registry_listener listener = {&WaylandDesktop::OnGlobal, &WaylandDesktop::OnGlobalRemove};
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &listener, this);
  // The first brings the globals, the second what they announce (the open windows).
  if (!Roundtrip() || !Roundtrip()) return;
  notes_.push_back(WaylandSessionNote(WaylandSessionName(), Offer()));
  // A keyboard manager without a seat counts as no offer too, see Offer.
  if (Offer() == WaylandOffer{}) {
    Drop();  // nothing to use: everything stays as without Wayland
    return;
  }
  input_ = std::make_unique<WaylandInput>(display_, seat_, keyboardManager_, pointerManager_);
  input_->Prepare();
  wl_display_flush(display_);

  loop.AddDescriptors({[this](EventLoop::Look, std::vector<pollfd>& fds) {
                         // The callbacks stay registered after a Drop. They then add no descriptor
                         // and do nothing, and each tests display_ itself because the connection
                         // can go between the two.
                         if (display_ == nullptr) return;
                         // What a round trip of ours read already, and our requests out before we sleep.
                         wl_display_dispatch_pending(display_);
                         wl_display_flush(display_);
                         fds.push_back({wl_display_get_fd(display_), POLLIN, 0});
                       },
                       [this](EventLoop::Look, std::span<const pollfd> polled) {
                         if (display_ == nullptr || polled.empty() || polled[0].revents == 0) return;
                         // prepare_read fails while events are still queued. Nothing is read then:
                         // the dispatch below empties the queue, and the unread bytes wake the
                         // next poll. Once it succeeds, a read must follow, which is why the two
                         // are tied together.
                         if ((polled[0].revents & POLLIN) != 0 && wl_display_prepare_read(display_) == 0) {
                           wl_display_read_events(display_);
                         }
                         wl_display_dispatch_pending(display_);
                         // Tested after the dispatch, so that the events that came before the
                         // connection ended are still handled.
                         if (wl_display_get_error(display_) != 0 || (polled[0].revents & (POLLERR | POLLHUP)) != 0) {
                           Drop();
                         }
                       }});
}

WaylandDesktop::~WaylandDesktop() { Drop(); }

// Ends the connection and may be called repeatedly, since a null display_ returns at once. The
// order counts: input_ uses the display, so it goes first, and every proxy must be destroyed
// before wl_display_disconnect frees the display. The notes stay for TakeNotes.
void WaylandDesktop::Drop() {
  if (display_ == nullptr) return;
  input_.reset();
  for (auto& toplevel : toplevels_) zwlr_foreign_toplevel_handle_v1_destroy(toplevel->proxy);
  toplevels_.clear();
  if (toplevelManager_ != nullptr) zwlr_foreign_toplevel_manager_v1_destroy(toplevelManager_);
  if (keyboardManager_ != nullptr) zwp_virtual_keyboard_manager_v1_destroy(keyboardManager_);
  if (pointerManager_ != nullptr) zwlr_virtual_pointer_manager_v1_destroy(pointerManager_);
  if (seat_ != nullptr) wl_seat_destroy(seat_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  toplevelManager_ = nullptr;
  keyboardManager_ = nullptr;
  pointerManager_ = nullptr;
  seat_ = nullptr;
  registry_ = nullptr;
  wl_display_disconnect(display_);
  display_ = nullptr;
}

// Sends what is queued and waits until the compositor has answered it, running the listeners
// meanwhile, so toplevels_ may have grown or shrunk when it returns. After false the list is empty
// and display_ is null.
bool WaylandDesktop::Roundtrip() {
  if (display_ == nullptr) return false;
  if (wl_display_roundtrip(display_) < 0) {
    Drop();
    return false;
  }
  // Windows that closed are forgotten only now: their handles may have been handed out meanwhile.
  std::erase_if(toplevels_, [](const std::unique_ptr<Toplevel>& toplevel) {
    if (!toplevel->closed) return false;
    zwlr_foreign_toplevel_handle_v1_destroy(toplevel->proxy);
    return true;
  });
  return true;
}

// Binds the first global of each kind; the null tests make a second seat or manager pass unused.
// Runs within the constructor's first round trip, and later too if the compositor announces more.
void WaylandDesktop::OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                              uint32_t version) {
  auto* self = static_cast<WaylandDesktop*>(data);
  const std::string_view which(interface);
  if (which == wl_seat_interface.name && self->seat_ == nullptr) {
    self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (which == zwlr_foreign_toplevel_manager_v1_interface.name && self->toplevelManager_ == nullptr) {
    // Never asks for more than the compositor has or this code handles: an offer of 1 binds 1, an
    // offer of 4 binds 3. The toplevel listener ends with the parent event, which came with
    // version 3.
    self->toplevelManager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min<uint32_t>(version, 3)));
    static const zwlr_foreign_toplevel_manager_v1_listener listener = {&WaylandDesktop::OnToplevel,
                                                                       &WaylandDesktop::OnFinished};
    zwlr_foreign_toplevel_manager_v1_add_listener(self->toplevelManager_, &listener, self);
  } else if (which == zwp_virtual_keyboard_manager_v1_interface.name && self->keyboardManager_ == nullptr) {
    self->keyboardManager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  } else if (which == zwlr_virtual_pointer_manager_v1_interface.name && self->pointerManager_ == nullptr) {
    self->pointerManager_ = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
  }
}

void WaylandDesktop::OnGlobalRemove(void*, wl_registry*, uint32_t) {}

void WaylandDesktop::OnToplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                                zwlr_foreign_toplevel_handle_v1* handle) {
  static_cast<WaylandDesktop*>(data)->AddToplevel(handle);
}

void WaylandDesktop::OnFinished(void* data, zwlr_foreign_toplevel_manager_v1*) {
  auto* self = static_cast<WaylandDesktop*>(data);
  // The compositor destroyed it: only our proxy is left.
  zwlr_foreign_toplevel_manager_v1_destroy(self->toplevelManager_);
  // From here on the title lookups and Front find nothing, as they test this pointer first. Null
  // also keeps Drop from destroying the manager a second time.
  self->toplevelManager_ = nullptr;
}

void WaylandDesktop::AddToplevel(zwlr_foreign_toplevel_handle_v1* proxy) {
  // The functions stand in the protocol's order of events: title, app_id, output_enter,
  // output_leave, state, done, closed, parent. Swapping two of them would send events to the wrong
  // handler.
  static const zwlr_foreign_toplevel_handle_v1_listener listener = {
      &Toplevel::OnTitle, &Toplevel::OnAppId, &Toplevel::OnOutput, &Toplevel::OnOutput,
      &Toplevel::OnState, &Toplevel::OnDone,  &Toplevel::OnClosed, &Toplevel::OnParent,
  };
  auto toplevel = std::make_unique<Toplevel>();
  toplevel->proxy = proxy;
  toplevel->handle = nextHandle_;
  // Never given twice while irdesk runs; past the end it starts again, far behind any open window.
  nextHandle_ = nextHandle_ == INT32_MAX ? kFirstWaylandHandle : nextHandle_ + 1;
  // The listener gets the Toplevel's own address, which holds when toplevels_ grows because the
  // vector stores only pointers. It is set while the announcing event is handled, so the window's
  // first title and state are not missed.
  zwlr_foreign_toplevel_handle_v1_add_listener(proxy, &listener, toplevel.get());
  toplevels_.push_back(std::move(toplevel));
}

// The keyboard needs a seat to be created on, while the virtual pointer protocol accepts none, so
// only the keyboard depends on seat_.
WaylandOffer WaylandDesktop::Offer() const {
  return {.toplevels = toplevelManager_ != nullptr,
          .keyboard = keyboardManager_ != nullptr && seat_ != nullptr,
          .pointer = pointerManager_ != nullptr};
}

// Passes over a window that has had no done yet, whose title and state are still empty, and one
// that has closed but is not erased yet.
WaylandDesktop::Toplevel* WaylandDesktop::Find(Handle window) {
  for (auto& toplevel : toplevels_) {
    if (toplevel->handle == window && toplevel->known && !toplevel->closed) return toplevel.get();
  }
  return nullptr;
}

const WaylandDesktop::Toplevel* WaylandDesktop::Find(Handle window) const {
  // The cast is sound because the other Find changes nothing.
  return const_cast<WaylandDesktop*>(this)->Find(window);
}

Handle WaylandDesktop::Find(const std::string& titleUtf8) {
  // The round trip may drop the connection, and then there is nothing to search.
  if (toplevelManager_ == nullptr || !Roundtrip()) return 0;
  return FindAsKnown(titleUtf8);
}

Handle WaylandDesktop::FindAsKnown(const std::string& titleUtf8) {
  // The event loop dispatches the compositor's events as they come, so the list is as new as they are.
  if (toplevelManager_ == nullptr) return 0;
  const Text title = TextFromUtf8(titleUtf8);
  Handle found = 0;
  for (const auto& toplevel : toplevels_) {
    if (!toplevel->known || toplevel->closed || !TitlesMatch(TextFromUtf8(toplevel->title), title)) continue;
    // An active match wins at once; otherwise the first one in the compositor's order is kept.
    // With two windows of the same title, the second active, the second is returned; with neither
    // active, the first.
    if (toplevel->active) return toplevel->handle;
    if (found == 0) found = toplevel->handle;
  }
  return found;
}

bool WaylandDesktop::Active(Handle window) const {
  const Toplevel* toplevel = Find(window);
  return toplevel != nullptr && toplevel->active;
}

// Works with the handle after each round trip, because the window may close and its Toplevel be
// erased while this waits. A closed window never turns active, so the call then ends with false at
// the time limit.
bool WaylandDesktop::Activate(Handle window) {
  if (!Roundtrip()) return false;
  Toplevel* toplevel = Find(window);
  if (toplevel == nullptr || seat_ == nullptr) return false;
  if (toplevel->active) return true;
  zwlr_foreign_toplevel_handle_v1_activate(toplevel->proxy, seat_);
  const uint64_t until = NowMs() + kActivateWait;
  // The compositor answers with the window's new state, or (refusing) with nothing.
  for (;;) {
    if (!Roundtrip()) return false;
    if (Active(window)) return true;
    const uint64_t now = NowMs();
    if (now >= until) return false;
    pollfd entry{wl_display_get_fd(display_), POLLIN, 0};
    // Sleeps until news arrives, but at most 20 ms: with 150 ms left it waits up to 20, with 5
    // left up to 5. The result is not needed, as the next Roundtrip reads whatever came. The
    // subtraction cannot wrap, since now is below until here.
    poll(&entry, 1, static_cast<int>(std::min<uint64_t>(until - now, 20)));
  }
}

// Makes a round trip first, so the answer is current; without an active window the info stays as
// constructed.
ForegroundWindowInfo WaylandDesktop::Front() {
  ForegroundWindowInfo info;
  if (toplevelManager_ == nullptr || !Roundtrip()) return info;
  for (const auto& toplevel : toplevels_) {
    if (toplevel->known && !toplevel->closed && toplevel->active) {
      info.window = toplevel->handle;
      info.title = TextFromUtf8(toplevel->title);
      info.program = TextFromUtf8(toplevel->appId);
      break;
    }
  }
  return info;
}

bool WaylandDesktop::SendKeys(const std::vector<KeyInput>& keys) {
  // input_ is null when the constructor returned early and after a Drop.
  return input_ != nullptr && display_ != nullptr && input_->SendKeys(keys);
}

bool WaylandDesktop::SendClicks(int32_t clicks) {
  return input_ != nullptr && display_ != nullptr && input_->SendClicks(clicks);
}

void WaylandDesktop::NoteClickAtWindow() {
  // The note is given once per object, however many clicks are asked for.
  if (clickNoted_) return;
  clickNoted_ = true;
  notes_.push_back(
      u"A click at a Wayland window is not possible: Wayland does not tell other programs where its windows "
      u"are.\r\n");
}

std::vector<Text> WaylandDesktop::TakeNotes() {
  std::vector<Text> taken;
  // The swap leaves notes_ empty, so each line is handed out once.
  taken.swap(notes_);
  return taken;
}

}  // namespace irdesk::linux_backend
