// Text at the boundary: the system holds text as 16-bit characters and meets the ANSI code page
// only where an operating-system call takes or gives a narrow string.
#pragma once

#include <string>
#include <string_view>

#include "platform/types.h"

namespace irdesk {

class TextCodec {
 public:
  virtual ~TextCodec() = default;

  // The ANSI code page: Windows' active one; Windows-1252 on Linux and in the sim.
  // ToAnsi returns false (and leaves out unchanged) when a character has no one-byte code.
  virtual bool ToAnsi(const Text& text, std::string& out) = 0;
  virtual Text FromAnsi(std::string_view bytes) = 0;
};

}  // namespace irdesk
