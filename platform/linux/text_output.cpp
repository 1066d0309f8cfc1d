/*
 * Drops CRs from text, either across pieces, with Finish due after a stream's last Fold, or in one
 * pass.
 */
#include "platform/linux/text_output.h"

namespace irdesk::linux_backend {

std::string LineBreakFolder::Fold(std::string_view piece) {
  std::string out;
  out.reserve(piece.size() + 1);
  for (char c : piece) {
    if (heldCr_) {
      heldCr_ = false;
      // CR CR LF becomes CR LF: the first CR goes out here, the second is held below.
      if (c != '\n') out.push_back('\r');
    }
    if (c == '\r') {
      heldCr_ = true;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string LineBreakFolder::Finish() {
  if (!heldCr_) return {};
  // A second call then returns nothing.
  heldCr_ = false;
  return "\r";
}

std::string WithoutCr(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\r') out.push_back(c);
  }
  return out;
}

}  // namespace irdesk::linux_backend
