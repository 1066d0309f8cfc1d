// Windows-1252, the ANSI code page of the Linux build and of the sim.
#pragma once

#include <string>
#include <string_view>

namespace irdesk {

// False (out unchanged) when a character has no Windows-1252 byte.
bool Cp1252FromText(const std::u16string& text, std::string& out);
std::u16string Cp1252ToText(std::string_view bytes);

}  // namespace irdesk
