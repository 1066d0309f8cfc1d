// The text encodings of private-profile files: a file that starts with a byte-order mark holds
// Unicode text (UTF-16 little or big endian, or UTF-8), which kernel32 reads and rewrites in its own
// encoding, converting the ANSI arguments and results to and from it (Windows-1252; "?" for a
// character without a byte).
#pragma once

#include <string>
#include <string_view>

namespace irdesk::profile_encoding {

enum class Encoding { kAnsi, kUtf16Le, kUtf16Be, kUtf8 };

// The encoding the file's first bytes announce; kAnsi without a byte-order mark.
Encoding EncodingOf(std::string_view bytes);

// UTF-8 as kernel32 converts a file's text (MultiByteToWideChar under Wine): a broken sequence
// becomes one U+FFFD, not one per byte. A lead byte takes the continuation bytes that fit the
// character it begins, up to the byte that shows the sequence broken (a byte that is no
// continuation is not taken and is read again; C0, C1 and F5 to FF begin no sequence); a
// sequence cut off by the end of the text takes the rest of it.
std::u16string TextFromUtf8AsKernel32(std::string_view bytes);

// The text of a file with a byte-order mark, without the mark (an odd last byte is dropped), and
// text as such a file's bytes, mark first.
std::u16string Decode(std::string_view bytes, Encoding encoding);
std::string Encode(std::u16string_view text, Encoding encoding);

// An ANSI text as characters, and back, with "?" for a character without a byte.
std::u16string Widen(std::string_view bytes);
std::string Narrow(std::u16string_view text);

}  // namespace irdesk::profile_encoding
