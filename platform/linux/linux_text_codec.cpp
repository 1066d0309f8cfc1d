#include "platform/linux/linux_text_codec.h"

#include "platform/common/cp1252.h"

namespace irdesk::linux_backend {

bool LinuxTextCodec::ToAnsi(const Text& text, std::string& out) { return Cp1252FromText(text, out); }

Text LinuxTextCodec::FromAnsi(std::string_view bytes) { return Cp1252ToText(bytes); }

}  // namespace irdesk::linux_backend
