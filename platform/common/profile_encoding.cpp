/*
 * Converts the bytes of a profile file to 16-bit text and back, and ANSI strings to and from that
 * text. EncodingOf picks the encoding from the leading mark; Decode drops that mark and Encode
 * puts it back, so both need the same Encoding value for a file to keep its form. Widen and Narrow
 * handle Windows-1252 strings, which carry no mark. The functions share no state beyond the
 * constant marks.
 */
#include "platform/common/profile_encoding.h"

#include <cstdint>

#include "platform/common/cp1252.h"
#include "platform/common/utf8.h"

namespace irdesk::profile_encoding {
namespace {

constexpr char kBomUtf16Le[] = "\xFF\xFE";
constexpr char kBomUtf16Be[] = "\xFE\xFF";
constexpr char kBomUtf8[] = "\xEF\xBB\xBF";

}  // namespace

Encoding EncodingOf(std::string_view bytes) {
  // substr stops at the end of the bytes, so an empty or one-byte file matches no mark and counts
  // as kAnsi.
  if (bytes.substr(0, 2) == kBomUtf16Le) return Encoding::kUtf16Le;
  if (bytes.substr(0, 2) == kBomUtf16Be) return Encoding::kUtf16Be;
  if (bytes.substr(0, 3) == kBomUtf8) return Encoding::kUtf8;
  return Encoding::kAnsi;
}

std::u16string TextFromUtf8AsKernel32(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  size_t i = 0;
  // Takes the next byte as a continuation of code; false (the byte left) when it is none.
  auto take = [&](uint32_t& code) {
    // The XOR maps 80..BF to 0..3F and every other byte to 40 or more, so one comparison both
    // tests the byte and yields its six bits.
    const uint32_t bits = static_cast<uint8_t>(bytes[i]) ^ 0x80u;
    if (bits >= 0x40) return false;
    code = (code << 6) | bits;
    return true;
  };
  while (i < bytes.size()) {
    const uint8_t lead = static_cast<uint8_t>(bytes[i++]);
    if (lead < 0x80) {
      text.push_back(lead);
      continue;
    }
    const size_t more = lead >= 0xC2 && lead <= 0xDF   ? 1
                        : lead >= 0xE0 && lead <= 0xEF ? 2
                        : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                       : 0;
    // This check keeps every later take within the bytes. At the end of the text, E2 41 gives a
    // single U+FFFD and the 41 is not read again.
    if (i + more > bytes.size()) {
      text.push_back(0xFFFD);
      break;
    }
    uint32_t code = lead & (more == 1 ? 0x1Fu : more == 2 ? 0x0Fu : 0x07u);
    bool whole = more > 0;
    if (whole && more == 3) {
      whole = take(code);
      if (whole) ++i;
      // U+10000 >> 12 is 0x10: F0 90 gives 0x10 and passes, F0 80 gives 0 and fails with the 80
      // already taken.
      whole = whole && code >= 0x10;  // an overlong four-byte form
    }
    if (whole && more >= 2) {
      uint32_t grown = code;
      whole = take(grown) && grown < (0x110000u >> 6);  // beyond U+10FFFF: the byte is left
      if (whole) {
        ++i;
        // For ED A0 80, code is 0x360 here, which is 0xD800 >> 6; ED A0 becomes one U+FFFD and the
        // 80, read again as a lead, another.
        code = grown;
        // An overlong three-byte form, or a surrogate.
        whole = code >= 0x20 && !(code >= (0xD800u >> 6) && code <= (0xDFFFu >> 6));
      }
    }
    if (whole) {
      whole = take(code);
      if (whole) ++i;
    }
    if (!whole) {
      text.push_back(0xFFFD);
      continue;
    }
    AppendCodePoint(text, code);
  }
  return text;
}

// Expects a Unicode encoding: any value but kUtf8 and kUtf16Le is read as big endian after two
// skipped bytes.
std::u16string Decode(std::string_view bytes, Encoding encoding) {
  if (encoding == Encoding::kUtf8) return TextFromUtf8AsKernel32(bytes.substr(3));
  // Sized once: a whole file is decoded for every read and write of a Unicode one.
  std::u16string text(bytes.size() < 2 ? 0 : (bytes.size() - 2) / 2, u'\0');
  for (size_t k = 0; k < text.size(); ++k) {
    const auto first = static_cast<uint8_t>(bytes[2 + 2 * k]);
    const auto second = static_cast<uint8_t>(bytes[3 + 2 * k]);
    text[k] = static_cast<char16_t>(encoding == Encoding::kUtf16Le ? first | (second << 8) : (first << 8) | second);
  }
  return text;
}

std::string Encode(std::u16string_view text, Encoding encoding) {
  if (encoding == Encoding::kUtf8) return kBomUtf8 + Utf8FromText(text);
  std::string bytes = encoding == Encoding::kUtf16Le ? kBomUtf16Le : kBomUtf16Be;
  const size_t bom = bytes.size();
  bytes.resize(bom + 2 * text.size());
  for (size_t k = 0; k < text.size(); ++k) {
    const char low = static_cast<char>(text[k] & 0xFF);
    const char high = static_cast<char>(text[k] >> 8);
    bytes[bom + 2 * k] = encoding == Encoding::kUtf16Le ? low : high;
    bytes[bom + 2 * k + 1] = encoding == Encoding::kUtf16Le ? high : low;
  }
  return bytes;
}

std::u16string Widen(std::string_view bytes) { return Cp1252ToText(bytes); }

std::string Narrow(std::u16string_view text) {
  // One byte for each character, looked up in place: a Unicode file's every read narrows its text.
  std::string bytes(text.size(), '\0');
  // Works per 16-bit unit, so the result is as long as the text and a surrogate pair takes two
  // bytes.
  for (size_t i = 0; i < text.size(); ++i) {
    const int byte = Cp1252ByteOf(text[i]);
    bytes[i] = byte < 0 ? '?' : static_cast<char>(byte);
  }
  return bytes;
}

}  // namespace irdesk::profile_encoding
