/*
 * Turns a Windows virtual-key code into the X keysym of the same key, without keeping any state:
 * three runs of codes go by offset, the rest through a switch.
 */
#include "platform/linux/virtual_keys.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace irdesk::linux_backend {

// The offsets work because both numberings run without gaps there: 0x43 ('C') gives XK_a + 2,
// which is XK_c, and 0x87 gives XK_F1 + 23, which is XK_F24. KeycodeForKeysym refuses the 0 of the
// default case, so SendKeys sends nothing from a list that holds such a code.
unsigned long KeysymForVirtualKey(WParam key) {
  if (key >= 'A' && key <= 'Z') return XK_a + (key - 'A');  // the key, not the shifted letter
  if (key >= '0' && key <= '9') return XK_0 + (key - '0');
  if (key >= 0x70 && key <= 0x87) return XK_F1 + (key - 0x70);  // F1 to F24
  switch (key) {
    case 0x08: return XK_BackSpace;
    case 0x09: return XK_Tab;
    case 0x0D: return XK_Return;
    case 0x10: return XK_Shift_L;
    case 0x11: return XK_Control_L;
    case 0x12: return XK_Alt_L;
    case 0x1B: return XK_Escape;
    case 0x20: return XK_space;
    case 0x21: return XK_Prior;
    case 0x22: return XK_Next;
    case 0x23: return XK_End;
    case 0x24: return XK_Home;
    case kVkLeft: return XK_Left;
    case kVkUp: return XK_Up;
    case kVkRight: return XK_Right;
    case kVkDown: return XK_Down;
    case 0x2D: return XK_Insert;
    case 0x2E: return XK_Delete;
    case kVkLWin: return XK_Super_L;
    case 0xAD: return XF86XK_AudioMute;
    case 0xAE: return XF86XK_AudioLowerVolume;
    case 0xAF: return XF86XK_AudioRaiseVolume;
    case 0xB0: return XF86XK_AudioNext;
    case 0xB1: return XF86XK_AudioPrev;
    case 0xB2: return XF86XK_AudioStop;
    case 0xB3: return XF86XK_AudioPlay;  // play and pause in one key, as on media keyboards
    default: return 0;
  }
}

}  // namespace irdesk::linux_backend
