// UTF-8 to and from the program's 16-bit text: for Settings.ini files that start with the UTF-8
// byte-order mark, for X11 and standard output on Linux, and for the sim's record of calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace irdesk {

// UTF-8 of 16-bit text; an unpaired surrogate becomes U+FFFD.
std::string Utf8FromText(std::u16string_view text);

// 16-bit text of UTF-8; each byte that does not begin a valid sequence (a cut-off one, an
// overlong form, a surrogate, a value past U+10FFFF) becomes U+FFFD.
std::u16string TextFromUtf8(std::string_view bytes);

// Appends code, a code point up to U+10FFFF that is no surrogate, to text: one 16-bit character,
// or a surrogate pair beyond U+FFFF. For the decoders of UTF-8, which differ in what they take for
// a broken sequence.
void AppendCodePoint(std::u16string& text, uint32_t code);

}  // namespace irdesk
