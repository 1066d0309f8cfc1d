// TextCodec over Linux (platform/text_codec.h): the ANSI code page is Windows-1252, so that the
// bytes of the system's narrow strings are those its Windows build gives.
#pragma once

#include "platform/text_codec.h"

namespace irdesk::linux_backend {

class LinuxTextCodec final : public TextCodec {
 public:
  bool ToAnsi(const Text& text, std::string& out) override;
  Text FromAnsi(std::string_view bytes) override;
};

}  // namespace irdesk::linux_backend
