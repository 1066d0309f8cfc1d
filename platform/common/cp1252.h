// Windows-1252, the ANSI code page of the Linux build and of the sim.
#pragma once

#include <string>
#include <string_view>

#include "platform/text_codec.h"

namespace irdesk {

// False (out unchanged) when a character has no Windows-1252 byte.
bool Cp1252FromText(const std::u16string& text, std::string& out);
std::u16string Cp1252ToText(std::string_view bytes);
// The byte of one character, or -1 when it has none.
int Cp1252ByteOf(char16_t c);

// The code page as the text codec of the Linux build; also what logic is tested with.
class Cp1252Codec final : public TextCodec {
 public:
  bool ToAnsi(const Text& text, std::string& out) override { return Cp1252FromText(text, out); }
  Text FromAnsi(std::string_view bytes) override { return Cp1252ToText(bytes); }
};

}  // namespace irdesk
