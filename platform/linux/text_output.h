// Text on its way out of the program: UTF-8 for X11 and for standard output, and the line breaks
// of the log written to standard output.
#pragma once

#include <string>
#include <string_view>

namespace irdesk::linux_backend {

// UTF-8 of 16-bit text; an unpaired surrogate becomes U+FFFD.
std::string Utf8FromText(std::u16string_view text);

// The UTF-8 text, as 16-bit text, for comparisons with window titles; an invalid byte becomes
// U+FFFD.
std::u16string TextFromUtf8(std::string_view bytes);

// Turns the log's CR LF line ends into LF for a stream that is written piece by piece: a CR at the
// end of a piece is held back until the next piece shows whether an LF follows it. Any other CR
// is passed on.
class LineBreakFolder {
 public:
  // The bytes to write for the next piece of UTF-8 text.
  std::string Fold(std::string_view piece);
  // What is still held back (a lone CR at the very end), for the end of the stream.
  std::string Finish();

 private:
  bool heldCr_ = false;
};

// The text with every CR removed: the log box breaks lines at LF alone, so CR LF shows as one
// line break and a lone CR as nothing.
std::string WithoutCr(std::string_view text);

}  // namespace irdesk::linux_backend
