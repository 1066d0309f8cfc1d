// Real keyboard and mouse input through the XTest extension, over the connection of
// other_display.h: it goes to whatever has the keyboard focus, or lies under the pointer, and
// reaches programs as a keyboard's or a mouse's own.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/linux/other_display.h"
#include "platform/other_programs.h"

namespace irdesk::linux_backend {

class RealInput {
 public:
  explicit RealInput(OtherDisplay& display) : display_(display) {}
  // Frees the keycodes bound here.
  ~RealInput();
  RealInput(const RealInput&) = delete;
  RealInput& operator=(const RealInput&) = delete;

  // The keys pressed and released in order through XTest, as the keyboard would give them to
  // whatever has the focus. A keysym that no keycode gives is bound to a free keycode first,
  // which stays bound for the life of this object. False, nothing sent, for a code without a
  // keysym, no free keycode, no XTest or no display.
  bool SendKeys(const std::vector<KeyInput>& keys);
  // clicks presses and releases of button 1 through XTest: the pointer first moved to the
  // window's origin (window not 0), else where it is.
  bool SendClicks(Handle window, int32_t clicks);

 private:
  bool HasXTest();
  KeyCode KeycodeFor(unsigned long keysym);

  OtherDisplay& display_;
  std::optional<bool> xtest_;
  std::unordered_map<unsigned long, KeyCode> boundKeys_;  // keysyms we bound to free keycodes
};

}  // namespace irdesk::linux_backend
