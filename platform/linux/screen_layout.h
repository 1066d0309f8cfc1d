// The screens of the toolkit's display, in twips: the active monitors (RandR 1.5; without it the
// toolkit's Xinerama screens, the first being the primary) and the primary's part of the window
// manager's work area (_NET_WORKAREA of the current desktop), or the whole primary monitor
// without one.
#pragma once

#include "platform/linux/twips_scale.h"
#include "platform/program_window.h"

namespace irdesk::linux_backend {

// No screens when the display names none.
ScreenLayout DisplayScreens(const TwipsScale& scale);

}  // namespace irdesk::linux_backend
