// How a second start of irdesk finds the copy that runs already and asks it to show its window:
// that copy's main window has this class and answers this registered message with 1, once its
// window is at the front.
#pragma once

namespace irdesk::win32 {

inline constexpr char kMainWindowClass[] = "irdeskMainWindow";
inline constexpr char kShowWindowMessage[] = "irdesk.ShowWindow";

}  // namespace irdesk::win32
