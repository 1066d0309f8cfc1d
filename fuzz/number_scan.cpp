// The leading-number scan on arbitrary text: never a crash, never undefined behaviour, never a
// NaN; the decimal, hexadecimal and octal forms agree with the C library's reading of the same
// characters; the placement text of any single reads back as that number to 7 digits.
#include "settings/number_scan.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

namespace {

using irdesk::Text;

// Odd first byte: the rest is UTF-16 code units; even: one character per byte.
Text TextFrom(const uint8_t* data, size_t size) {
  Text text;
  if (size == 0) return text;
  if (data[0] & 1) {
    for (size_t i = 1; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  } else {
    for (size_t i = 1; i < size; ++i) text.push_back(data[i]);
  }
  return text;
}

void Fail(const char* what) {
  fprintf(stderr, "%s\n", what);
  abort();
}

// The same number read by the C library from the characters that the scan takes, when they are
// few and plain ASCII.
void CheckAgainstCLibrary(const Text& text, double scanned) {
  std::string narrow;
  for (char16_t c : text) {
    if (c == u' ' || c == u'\t' || c == u'\n') continue;
    if (c == 0 || c >= 0x80) break;
    narrow.push_back(static_cast<char>(c));
  }
  if (narrow.size() > 60) return;
  static const std::regex kDecimal("[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?");
  static const std::regex kRadix("&([hH][0-9a-fA-F]{1,13}(?![0-9a-fA-F])|[oO][0-7]{1,17}(?![0-7]))");
  std::smatch match;
  double expected = 0;
  if (std::regex_search(narrow, match, kRadix, std::regex_constants::match_continuous)) {
    const std::string digits = match.str().substr(2);
    const int radix = (match.str()[1] == 'h' || match.str()[1] == 'H') ? 16 : 8;
    expected = static_cast<double>(std::strtoull(digits.c_str(), nullptr, radix));
  } else if (narrow[0] == '&') {
    return;  // longer runs of digits than the check reads exactly
  } else if (std::regex_search(narrow, match, kDecimal, std::regex_constants::match_continuous)) {
    expected = std::strtod(match.str().c_str(), nullptr);
  }
  if (expected == 0) expected = 0;  // the scan gives no negative zero
  if (scanned != expected && !(std::fpclassify(expected) == FP_SUBNORMAL && scanned == 0)) {
    fprintf(stderr, "scan %.17g, C library %.17g for \"%s\"\n", scanned, expected, narrow.c_str());
    abort();
  }
}

void CheckSingleText(double scanned) {
  if (!std::isfinite(scanned) || std::fabs(scanned) > 3.4e38) return;
  const float single = static_cast<float>(scanned);
  const Text text = irdesk::SingleText(single);
  if (text.empty() || text[0] == u' ' || text.find(u',') != Text::npos) Fail("placement text form");
  const double back = irdesk::ScanNumber(text);
  const double error = std::fabs(back - static_cast<double>(single));
  if (error > std::fabs(static_cast<double>(single)) * 5e-7 + 1e-45) Fail("placement text does not read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Text text = TextFrom(data, size);
  const double scanned = irdesk::ScanNumber(text);
  if (std::isnan(scanned)) Fail("NaN");
  const int32_t wide = irdesk::ToInt32Setting(text);
  const int16_t narrow = irdesk::ToInt16Setting(text);
  // Both widths hold the same rounded number, clamped.
  if (wide >= -32768 && wide <= 32767 && narrow != wide) Fail("widths disagree");
  CheckAgainstCLibrary(text, scanned);
  CheckSingleText(scanned);
  return 0;
}
