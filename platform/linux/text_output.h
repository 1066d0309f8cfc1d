// The line breaks of text on its way out of the program: the log written to standard output and
// the log box.
#pragma once

#include <string>
#include <string_view>

namespace irdesk::linux_backend {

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
