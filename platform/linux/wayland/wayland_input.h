// Keys and clicks on a Wayland desktop as real input: a virtual keyboard
// (zwp_virtual_keyboard_manager_v1) with a keymap made by libxkbcommon, and a virtual pointer
// (zwlr_virtual_pointer_manager_v1). The compositor gives them to whatever has the focus, and
// lies under the pointer, as a keyboard's and a mouse's own.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/other_programs.h"

struct wl_display;
struct wl_seat;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace irdesk::linux_backend {

// The keycode (xkb's, evdev + 8) whose first level gives keysym in keymap's first layout, or
// nullopt when no key gives it so.
std::optional<uint32_t> KeycodeForKeysym(xkb_keymap* keymap, uint32_t keysym);

class WaylandInput {
 public:
  // Either manager may be null: what it would make is then not possible.
  WaylandInput(wl_display* display, wl_seat* seat, zwp_virtual_keyboard_manager_v1* keyboards,
               zwlr_virtual_pointer_manager_v1* pointers);
  ~WaylandInput();
  WaylandInput(const WaylandInput&) = delete;
  WaylandInput& operator=(const WaylandInput&) = delete;

  // Makes the virtual keyboard and pointer now: programs learn of a new device a moment later, and
  // input sent before would not reach them (a desktop without any other: a headless one).
  void Prepare() {
    MakeKeyboard();
    MakePointer();
  }
  // The keys pressed and released in order, each with the modifier state it leaves. False,
  // nothing sent, for a code that no key of the US keymap gives on its first level, no keymap or
  // no virtual keyboard.
  bool SendKeys(const std::vector<KeyInput>& keys);
  // clicks presses and releases of the left button where the pointer is.
  bool SendClicks(int32_t clicks);

 private:
  bool MakeKeyboard();
  bool MakePointer();

  wl_display* display_;
  wl_seat* seat_;
  zwp_virtual_keyboard_manager_v1* keyboards_;
  zwlr_virtual_pointer_manager_v1* pointers_;
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  zwlr_virtual_pointer_v1* pointer_ = nullptr;
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;  // what our keys have pressed, for the modifiers we send
  bool keyboardFailed_ = false;
};

}  // namespace irdesk::linux_backend
