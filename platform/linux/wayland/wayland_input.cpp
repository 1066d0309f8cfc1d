/*
 * Types and clicks through virtual devices that are created on the compositor when first needed.
 * One fixed keymap serves both sides: it is sent to the compositor, and SendKeys looks up its key
 * codes in it, so both read a code as the same key. The key path runs from virtual-key code to
 * keysym to xkb code to evdev code, with state_ following which modifiers are held. The display,
 * seat and managers are borrowed and must outlive this object.
 */
#include "platform/linux/wayland/wayland_input.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>

#include "platform/linux/event_loop.h"
#include "platform/linux/virtual_keys.h"
#include "virtual-keyboard-unstable-v1-client.h"
#include "wlr-virtual-pointer-unstable-v1-client.h"

namespace irdesk::linux_backend {

namespace {

// The protocols carry 32-bit milliseconds, so the cast drops the high bits and the value starts
// again from 0 about every 49.7 days.
uint32_t EventTime() { return static_cast<uint32_t>(NowMs()); }

// The keymap as the compositor takes it: in a file of its own, passed as a descriptor.
bool SendKeymap(zwp_virtual_keyboard_v1* keyboard, xkb_keymap* keymap) {
  char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
  if (text == nullptr) return false;
  // The size counts the terminating zero, which belongs to the text the compositor maps.
  const size_t size = std::strlen(text) + 1;
  const int fd = memfd_create("irdesk-keymap", MFD_CLOEXEC);
  bool ok = fd >= 0;
  size_t written = 0;
  // write may take only part of the text, so the loop goes on from where it stopped. An error or a
  // write of nothing ends it, and the keymap is then not sent.
  while (ok && written < size) {
    const ssize_t n = write(fd, text + written, size - written);
    ok = n > 0;
    if (ok) written += static_cast<size_t>(n);
  }
  std::free(text);
  if (ok) zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<uint32_t>(size));
  if (fd >= 0) close(fd);  // the request carries a copy of it
  return ok;
}

}  // namespace

// Looks only at the first layout and the unshifted level, so a match never needs Shift: XK_a is
// found, XK_A is not. The lowest matching code wins.
std::optional<uint32_t> KeycodeForKeysym(xkb_keymap* keymap, uint32_t keysym) {
  if (keysym == 0) return std::nullopt;
  for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); code <= xkb_keymap_max_keycode(keymap); ++code) {
    const xkb_keysym_t* syms = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(keymap, code, 0, 0, &syms);
    for (int i = 0; i < count; ++i) {
      if (syms[i] == keysym) return code;
    }
  }
  return std::nullopt;
}

WaylandInput::WaylandInput(wl_display* display, wl_seat* seat, zwp_virtual_keyboard_manager_v1* keyboards,
                           zwlr_virtual_pointer_manager_v1* pointers)
    : display_(display), seat_(seat), keyboards_(keyboards), pointers_(pointers) {}

// Only what this object made is released here. The two destroy requests go through the connection,
// so this must run before wl_display_disconnect.
WaylandInput::~WaylandInput() {
  if (keyboard_ != nullptr) zwp_virtual_keyboard_v1_destroy(keyboard_);
  if (pointer_ != nullptr) zwlr_virtual_pointer_v1_destroy(pointer_);
  if (state_ != nullptr) xkb_state_unref(state_);
  if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
  if (context_ != nullptr) xkb_context_unref(context_);
}

bool WaylandInput::MakeKeyboard() {
  if (keyboard_ != nullptr) return true;
  if (keyboardFailed_ || keyboards_ == nullptr || seat_ == nullptr) return false;
  keyboardFailed_ = true;  // until it is made
  // The flag keeps XKB_DEFAULT_ variables in the user's environment from changing the names given
  // below.
  context_ = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  if (context_ == nullptr) return false;
  // A fixed keymap: the compositor takes our keys by it, whatever the user's own layout is, and
  // every key irdesk names (letters, digits, arrows, media keys) is on its first level.
  const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
  keymap_ = xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (keymap_ == nullptr) return false;
  state_ = xkb_state_new(keymap_);
  if (state_ == nullptr) return false;
  keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboards_, seat_);
  if (keyboard_ == nullptr) return false;
  // The protocol takes a key sent before a keymap as an error, so the map goes out first.
  if (!SendKeymap(keyboard_, keymap_)) return false;
  keyboardFailed_ = false;
  return true;
}

// Translates the whole list first and sends it in a second pass. For 'A' that is XK_a, xkb code 38
// and, less 8, evdev code 30. An empty list sends nothing and succeeds if the flush does.
bool WaylandInput::SendKeys(const std::vector<KeyInput>& keys) {
  if (!MakeKeyboard()) return false;
  std::vector<uint32_t> codes;
  for (const KeyInput& key : keys) {
    const std::optional<uint32_t> code =
        KeycodeForKeysym(keymap_, static_cast<uint32_t>(KeysymForVirtualKey(key.virtualKey)));
    if (!code) return false;  // before anything is pressed: no key is left held
    codes.push_back(*code);
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    const bool down = keys[i].down;
    // The protocol counts keys as evdev does, 8 below xkb's codes.
    zwp_virtual_keyboard_v1_key(keyboard_, EventTime(), codes[i] - 8,
                                down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    // The compositor does not work out modifiers from a virtual keyboard's keys; they must be
    // sent. The update returns which parts changed, so for Ctrl down, C down, C up, Ctrl up they
    // go out after the first and the last key only. state_ lasts between calls, so a modifier left
    // down counts in the next one.
    if (xkb_state_update_key(state_, codes[i], down ? XKB_KEY_DOWN : XKB_KEY_UP) != 0) {
      zwp_virtual_keyboard_v1_modifiers(keyboard_, xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
                                        xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
                                        xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
                                        xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE));
    }
  }
  // True means the requests were written to the socket, not that the compositor acted on them.
  return wl_display_flush(display_) >= 0;
}

bool WaylandInput::MakePointer() {
  if (pointer_ == nullptr && pointers_ != nullptr) {
    // seat_ may be null here, which the protocol allows: the compositor then chooses the seat.
    pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointers_, seat_);
  }
  return pointer_ != nullptr;
}

// Sends no motion, so the clicks land wherever the pointer is. A count below 1 is refused before a
// pointer is made.
bool WaylandInput::SendClicks(int32_t clicks) {
  if (clicks < 1 || !MakePointer()) return false;
  for (int32_t i = 0; i < clicks; ++i) {
    for (const uint32_t state : {WL_POINTER_BUTTON_STATE_PRESSED, WL_POINTER_BUTTON_STATE_RELEASED}) {
      zwlr_virtual_pointer_v1_button(pointer_, EventTime(), BTN_LEFT, state);
      // A frame closes a group of pointer events that belong together. Press and release get one
      // each so that they stay separate steps: two clicks make four button events and four frames.
      zwlr_virtual_pointer_v1_frame(pointer_);
    }
  }
  return wl_display_flush(display_) >= 0;
}

}  // namespace irdesk::linux_backend
