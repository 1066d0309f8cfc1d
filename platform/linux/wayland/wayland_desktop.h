// Other programs' windows on a Wayland desktop, through the compositor's own connection
// (WAYLAND_DISPLAY): found by title and brought to the front through the foreign-toplevel protocol
// (zwlr_foreign_toplevel_manager_v1), given keys and clicks through the virtual keyboard and
// pointer protocols (wayland_input.h). Compositors of the wlroots family offer them; GNOME and KDE
// offer none, and then only X11 programs (through XWayland) are reached.
//
// The connection lives in the event loop: its descriptor is polled with the others, so the
// compositor's news (a window that comes, goes, is renamed or activated) is taken in as it
// arrives, and an idle connection costs nothing. A lookup makes one round trip first, which brings
// in every change the compositor made before it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/event_loop.h"
#include "platform/other_programs.h"
#include "platform/types.h"

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;
struct zwp_virtual_keyboard_manager_v1;
struct zwlr_virtual_pointer_manager_v1;

namespace irdesk::linux_backend {

class WaylandInput;

// Handles of Wayland windows: X window ids use only the low 29 bits, so these never meet one.
constexpr Handle kFirstWaylandHandle = 0x40000000;
inline bool IsWaylandHandle(Handle window) { return window >= kFirstWaylandHandle; }

// What a Wayland session offers; nullopt-free so a test can set it out.
struct WaylandOffer {
  bool toplevels = false;  // zwlr_foreign_toplevel_manager_v1
  bool keyboard = false;   // zwp_virtual_keyboard_manager_v1
  bool pointer = false;    // zwlr_virtual_pointer_manager_v1
  bool operator==(const WaylandOffer&) const = default;
};

// The log line that says what a Wayland session named session lets irdesk do, given once at start.
Text WaylandSessionNote(const std::string& session, const WaylandOffer& offer);
// The desktop's name for the log: XDG_CURRENT_DESKTOP, else XDG_SESSION_DESKTOP, else the socket.
std::string WaylandSessionName();

class WaylandDesktop {
 public:
  // Connects when WAYLAND_DISPLAY is set and takes in what the compositor offers and which
  // windows are open; registers the connection's descriptor with loop. A compositor that offers
  // none of the protocols is left again at once, with only the note that says so.
  explicit WaylandDesktop(EventLoop& loop);
  ~WaylandDesktop();
  WaylandDesktop(const WaylandDesktop&) = delete;
  WaylandDesktop& operator=(const WaylandDesktop&) = delete;

  bool Connected() const { return display_ != nullptr; }
  WaylandOffer Offer() const;

  // The open toplevel window whose title is titleUtf8 (letter case aside, as TitlesMatch), the
  // active one first, then the oldest; 0 when none or no such protocol.
  Handle Find(const std::string& titleUtf8);
  // As Find, from the events the event loop has dispatched already, with no round trip: a window
  // that appeared a moment ago may be found only at a later look.
  Handle FindAsKnown(const std::string& titleUtf8);
  // Whether window is open and active (has the keyboard focus of the seat).
  bool Active(Handle window) const;
  // Asks the compositor to activate window (which gives it the focus and raises it) and waits up
  // to kActivateWait for it to say so. True when window is active as the call returns.
  bool Activate(Handle window);
  // The active toplevel window: its title, and its app_id as the program. Window 0 for none.
  ForegroundWindowInfo Front();

  // Keys and clicks (wayland_input.h); false when the compositor offers no such protocol.
  bool SendKeys(const std::vector<KeyInput>& keys);
  bool SendClicks(int32_t clicks);

  // The lines for the log gathered since the last call (CR LF ended): the session's line once
  // after connecting, and the line that a click cannot be placed on a Wayland window once.
  std::vector<Text> TakeNotes();
  // A click at a Wayland window's origin was asked for: it cannot be placed there.
  void NoteClickAtWindow();

 private:
  struct Toplevel;
  static constexpr int kActivateWait = 200;  // milliseconds

  bool Roundtrip();  // false (and the connection dropped) when the compositor has gone
  void Drop();
  void AddToplevel(zwlr_foreign_toplevel_handle_v1* handle);
  Toplevel* Find(Handle window);
  const Toplevel* Find(Handle window) const;

  // The listeners of the protocol objects.
  static void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
  static void OnGlobalRemove(void* data, wl_registry* registry, uint32_t name);
  static void OnToplevel(void* data, zwlr_foreign_toplevel_manager_v1* manager,
                         zwlr_foreign_toplevel_handle_v1* handle);
  static void OnFinished(void* data, zwlr_foreign_toplevel_manager_v1* manager);

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  zwlr_foreign_toplevel_manager_v1* toplevelManager_ = nullptr;
  zwp_virtual_keyboard_manager_v1* keyboardManager_ = nullptr;
  zwlr_virtual_pointer_manager_v1* pointerManager_ = nullptr;
  std::vector<std::unique_ptr<Toplevel>> toplevels_;  // in the order the compositor announced them
  Handle nextHandle_ = kFirstWaylandHandle;
  std::unique_ptr<WaylandInput> input_;
  std::vector<Text> notes_;
  bool clickNoted_ = false;
};

}  // namespace irdesk::linux_backend
