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

// Both directions give one character for each: the result is sized once and filled in place,
// without a push_back's check of room for every character of a whole file.
bool Cp1252FromText(const std::u16string& text, std::string& out) {
  std::string result(text.size(), '\0');
  char* to = result.data();
  for (char16_t c : text) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      *to++ = static_cast<char>(c);
      continue;
    }
    int found = -1;
    for (int i = 0; i < 32; ++i) {
      if (ByteToChar(static_cast<uint8_t>(0x80 + i)) == c) found = 0x80 + i;
    }
    if (found < 0) return false;
    *to++ = static_cast<char>(found);
  }
  out = std::move(result);
  return true;
}

std::u16string Cp1252ToText(std::string_view bytes) {
  std::u16string text(bytes.size(), u'\0');
  char16_t* to = text.data();
  for (char b : bytes) *to++ = ByteToChar(static_cast<uint8_t>(b));
  return text;
}

}  // namespace irdesk
