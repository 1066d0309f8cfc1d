// The items the program adds to its window's menu (the system menu on Windows, the log's context
// menu on Linux). The ids are the items' WM_SYSCOMMAND values on Windows: low four bits clear,
// below 0xF000 and clear of the system's own commands. In a text, "&" marks the item's access key
// (the letter after it, underlined; "&&" is an "&"), as both menus take it.
#pragma once

#include <cstdint>

namespace irdesk {

inline constexpr uint32_t kMenuLearnButton = 0x1010;
inline constexpr uint32_t kMenuOpenSettings = 0x1020;
inline constexpr uint32_t kMenuReloadSettings = 0x1030;
inline constexpr uint32_t kMenuAbout = 0x1040;
inline constexpr uint32_t kMenuUserGuide = 0x1050;
inline constexpr uint32_t kMenuExit = 0x1060;

inline constexpr char16_t kMenuLearnButtonText[] = u"&Learn a button...";
inline constexpr char16_t kMenuOpenSettingsText[] = u"&Open Settings.ini";
inline constexpr char16_t kMenuReloadSettingsText[] = u"&Reload settings";
inline constexpr char16_t kMenuAboutText[] = u"&About irdesk";
inline constexpr char16_t kMenuUserGuideText[] = u"User &guide";
// Ends irdesk as the window's close does.
inline constexpr char16_t kMenuExitText[] = u"E&xit";

}  // namespace irdesk
