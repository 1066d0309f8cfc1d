#include "platform/common/cp1252.h"

#include <array>
#include <cstdint>

namespace irdesk {
namespace {

// Bytes 0x80..0x9F; 0 marks the five bytes Windows-1252 leaves undefined, which Windows maps
// to the same code point.
constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

constexpr char16_t ByteToChar(uint8_t b) {
  if (b >= 0x80 && b <= 0x9F && kHigh[b - 0x80] != 0) return kHigh[b - 0x80];
  return static_cast<char16_t>(b);
}

// The character of every byte, and the byte of every character below 0x100 (0x100 for the
// characters 0x80..0x9F that stand for no byte): a conversion looks each character up, without a
// test of its range.
constexpr std::array<char16_t, 256> kCharOfByte = [] {
  std::array<char16_t, 256> chars{};
  for (unsigned b = 0; b < 256; ++b) chars[b] = ByteToChar(static_cast<uint8_t>(b));
  return chars;
}();
constexpr std::array<uint16_t, 256> kByteOfLatin1 = [] {
  std::array<uint16_t, 256> bytes{};
  for (unsigned c = 0; c < 256; ++c) bytes[c] = c >= 0x80 && c <= 0x9F && kHigh[c - 0x80] != 0 ? 0x100 : c;
  return bytes;
}();

// The byte of a character beyond Latin-1, or -1.
int ByteOfHigh(char16_t c) {
  for (int i = 0; i < 32; ++i) {
    if (kHigh[i] != 0 && kHigh[i] == c) return 0x80 + i;
  }
  return -1;
}

}  // namespace

// Both directions give one character for each: the result is sized once and filled in place,
// without a push_back's check of room for every character of a whole file. Text of Latin-1
// characters (nearly all text) is converted without a branch for each character; the first pass
// notes whether any character needs the search for its byte, and only then is there a second.
bool Cp1252FromText(const std::u16string& text, std::string& out) {
  std::string result(text.size(), '\0');
  char* const to = result.data();
  unsigned beyond = 0;  // any bit set: a character beyond Latin-1, or one of 0x80..0x9F without a byte
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const uint16_t byte = kByteOfLatin1[c & 0xFF];
    beyond |= (c >> 8) | (byte >> 8);
    to[i] = static_cast<char>(byte);
  }
  if (beyond != 0) {
    for (size_t i = 0; i < text.size(); ++i) {
      const char16_t c = text[i];
      if (c <= 0xFF && kByteOfLatin1[c] <= 0xFF) continue;
      const int byte = c > 0xFF ? ByteOfHigh(c) : -1;
      if (byte < 0) return false;
      to[i] = static_cast<char>(byte);
    }
  }
  out = std::move(result);
  return true;
}

int Cp1252ByteOf(char16_t c) {
  if (c > 0xFF) return ByteOfHigh(c);
  return kByteOfLatin1[c] <= 0xFF ? kByteOfLatin1[c] : -1;
}

std::u16string Cp1252ToText(std::string_view bytes) {
  std::u16string text(bytes.size(), u'\0');
  char16_t* const to = text.data();
  for (size_t i = 0; i < bytes.size(); ++i) to[i] = kCharOfByte[static_cast<uint8_t>(bytes[i])];
  return text;
}

}  // namespace irdesk
