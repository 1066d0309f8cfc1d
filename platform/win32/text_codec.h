// The Windows text codec: the active ANSI code page (GetACP), through WideCharToMultiByte and
// MultiByteToWideChar.
#pragma once

#include "platform/win32/windows_api.h"

#include <string>
#include <string_view>

#include "platform/text_codec.h"

namespace irdesk::win32 {

class Win32TextCodec final : public TextCodec {
 public:
  // No best fit: a character the code page has no byte of fails the whole conversion.
  bool ToAnsi(const Text& text, std::string& out) override;
  Text FromAnsi(std::string_view bytes) override;
};

}  // namespace irdesk::win32
