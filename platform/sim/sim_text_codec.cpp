/*
 * Converts between Text and Windows-1252 bytes with the common functions; ToAnsi returns and
 * records whether the conversion succeeded.
 */
#include "platform/sim/sim_text_codec.h"

#include "platform/common/cp1252.h"
#include "platform/common/utf8.h"

namespace irdesk::sim {

bool SimTextCodec::ToAnsi(const Text& text, std::string& out) {
  bool ok = Cp1252FromText(text, out);
  world.Record("ToAnsi", Utf8FromText(text), ok);
  return ok;
}

Text SimTextCodec::FromAnsi(std::string_view bytes) {
  world.Record("FromAnsi", std::string(bytes), static_cast<int64_t>(bytes.size()));
  return Cp1252ToText(bytes);
}

}  // namespace irdesk::sim
