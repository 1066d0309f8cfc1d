// Real keyboard and mouse input through the XTest extension, over the connection of
// other_display.h: it goes to whatever has the keyboard focus, or lies under the pointer, and
// reaches programs as a keyboard's or a mouse's own.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <vector>

#include "platform/linux/key_bindings.h"
#include "platform/linux/other_display.h"
#include "platform/other_programs.h"

namespace irdesk::linux_backend {

class RealInput {
 public:
  RealInput(OtherDisplay& display, KeyBindings& keys) : display_(display), keys_(keys) {}
  RealInput(const RealInput&) = delete;
  RealInput& operator=(const RealInput&) = delete;

  // The keys pressed and released in order through XTest, as the keyboard would give them to
  // whatever has the focus (a keysym that no keycode gives is bound first: key_bindings.h).
  // False, nothing sent, for a code without a keysym, no free keycode, no XTest or no display.
  bool SendKeys(const std::vector<KeyInput>& keys);
  // clicks presses and releases of button 1 through XTest: the pointer first moved to the
  // window's origin (window not 0), else where it is.
  bool SendClicks(Handle window, int32_t clicks);

 private:
  bool HasXTest();

  OtherDisplay& display_;
  KeyBindings& keys_;
  std::optional<bool> xtest_;
};

}  // namespace irdesk::linux_backend
