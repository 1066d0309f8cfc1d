// Windows virtual-key codes as X keysyms, for the keys posted to other programs' windows and the
// real keyboard input.
#pragma once

#include "platform/types.h"

namespace irdesk::linux_backend {

// The X keysym for a Windows virtual-key code (letters, digits, arrows, modifiers with the Windows
// key as Super, the common editing keys, F1-F24, the media and volume keys), or 0 for a code
// without one.
unsigned long KeysymForVirtualKey(WParam virtualKey);

}  // namespace irdesk::linux_backend
