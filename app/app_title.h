#pragma once

namespace irdesk {
// The application title: the title of message boxes.
inline constexpr char16_t kAppTitle[] = u"irdesk";
}  // namespace irdesk
