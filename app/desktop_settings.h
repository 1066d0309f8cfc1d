// [Desktop] of Settings.ini: the notification-area icon and what the window does with it.
//
//   Tray=1         an icon in the notification area
//   StartHidden=1  the window starts hidden (only with Tray=1)
//   CloseToTray=1  the window's close button hides it; Exit in the menu ends irdesk (only with Tray=1)
#pragma once

#include <vector>

#include "platform/types.h"

namespace irdesk {

struct DesktopSettings {
  bool tray = false;
  bool startHidden = false;
  bool closeToTray = false;
};

// The section as read, each value 0 or 1 (a comment after it allowed; missing is 0). A value of
// another kind, and a key that needs Tray=1 without it, is left off with a line in log.
DesktopSettings ReadDesktopSettings(std::vector<Text>& log);

}  // namespace irdesk
