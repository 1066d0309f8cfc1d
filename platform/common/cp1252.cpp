#include "platform/common/cp1252.h"

#include <cstdint>

namespace irdesk {
namespace {

// Bytes 0x80..0x9F; 0 marks the five bytes Windows-1252 leaves undefined, which Windows maps
// to the same code point.
constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char16_t ByteToChar(uint8_t b) {
  if (b >= 0x80 && b <= 0x9F && kHigh[b - 0x80] != 0) return kHigh[b - 0x80];
  return static_cast<char16_t>(b);
}

}  // namespace

bool Cp1252FromText(const std::u16string& text, std::string& out) {
  // Every read and write of a setting converts its names and value: the result is sized once.
  std::string result(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      result[i] = static_cast<char>(c);
      continue;
    }
    int found = -1;
    for (int b = 0; b < 32; ++b) {
      if (ByteToChar(static_cast<uint8_t>(0x80 + b)) == c) found = 0x80 + b;
    }
    if (found < 0) return false;
    result[i] = static_cast<char>(found);
  }
  out = std::move(result);
  return true;
}

std::u16string Cp1252ToText(std::string_view bytes) {
  std::u16string text(bytes.size(), u'\0');
  for (size_t i = 0; i < bytes.size(); ++i) text[i] = ByteToChar(static_cast<uint8_t>(bytes[i]));
  return text;
}

}  // namespace irdesk
