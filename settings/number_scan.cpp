/*
 * Reads the number at the start of a text and turns numbers back into text. ScanNumber chooses
 * hexadecimal, octal or decimal by the prefix, and both scans take their characters from a
 * Scanner, so blanks vanish even between digits. ToWidth then rounds and clamps the result to the
 * integer type. Nothing reports an error: a text without a number reads as 0, and whatever follows
 * the number is ignored.
 */
#include "settings/number_scan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace irdesk {
namespace {

// A carriage return is not in the list, so it ends a number.
bool IsIgnored(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n'; }

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The value of c as a digit of radix 8 or 16, or -1.
int DigitValue(char16_t c, int radix) {
  int value = -1;
  if (c >= u'0' && c <= u'9') value = c - u'0';
  if (c >= u'A' && c <= u'F') value = c - u'A' + 10;
  if (c >= u'a' && c <= u'f') value = c - u'a' + 10;
  // "9" in radix 8 has the value 9 and gives -1, which ends the scan.
  return value < radix ? value : -1;
}

// The characters that take part in the scan: text without its blanks, tabs and line feeds.
class Scanner {
 public:
  // Keeps a reference, so the text must outlive the scanner. Skipping here puts Peek on a
  // character that counts from the start.
  explicit Scanner(const Text& text) : text_(text) { Skip(); }
  // The NUL at the end is neither digit, sign nor point, so the scanning loops stop without a
  // bounds test of their own.
  char16_t Peek() const { return pos_ < text_.size() ? text_[pos_] : u'\0'; }
  void Advance() {
    ++pos_;
    Skip();
  }

 private:
  void Skip() {
    while (pos_ < text_.size() && IsIgnored(text_[pos_])) ++pos_;
  }
  const Text& text_;
  size_t pos_ = 0;
};

// Adds up in a double, so a long number cannot overflow an integer and no sign bit is applied:
// "FFFF" in radix 16 is 65535. No digits give 0.
double ScanRadix(Scanner& scan, int radix) {
  double value = 0;
  for (int digit = DigitValue(scan.Peek(), radix); digit >= 0; digit = DigitValue(scan.Peek(), radix)) {
    value = value * radix + digit;
    scan.Advance();
  }
  return value;
}

constexpr int kExponentLimit = 100000;  // far beyond any double; keeps the sum from overflowing

double ScanDecimal(Scanner& scan) {
  std::string number;  // rebuilt in the form from_chars reads, with "." whatever the locale
  // The sign is kept apart because from_chars does not accept a leading "+".
  bool negative = false;
  if (scan.Peek() == u'+' || scan.Peek() == u'-') {
    negative = scan.Peek() == u'-';
    scan.Advance();
  }
  size_t intDigits = 0;
  size_t fractionDigits = 0;
  for (; IsDigit(scan.Peek()); scan.Advance(), ++intDigits) number.push_back(static_cast<char>(scan.Peek()));
  if (scan.Peek() == u'.') {
    scan.Advance();
    number.push_back('.');
    for (; IsDigit(scan.Peek()); scan.Advance(), ++fractionDigits) {
      number.push_back(static_cast<char>(scan.Peek()));
    }
  }
  // A lone sign or point is no number, and an exponent behind it is not looked at.
  if (intDigits + fractionDigits == 0) return 0;

  int exponent = 0;
  if (scan.Peek() == u'E' || scan.Peek() == u'e') {
    // An "E" not followed by digits ends the number before it.
    scan.Advance();
    bool negativeExponent = false;
    if (scan.Peek() == u'+' || scan.Peek() == u'-') {
      negativeExponent = scan.Peek() == u'-';
      scan.Advance();
    }
    for (; IsDigit(scan.Peek()); scan.Advance()) {
      // Capped at every digit, so the product stays near a million at most and fits an int.
      exponent = std::min(exponent * 10 + (scan.Peek() - u'0'), kExponentLimit);
    }
    if (negativeExponent) exponent = -exponent;
  }
  number += 'e';
  number += std::to_string(exponent);

  double value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  (void)end;
  if (error == std::errc::result_out_of_range) {
    // Too large or too small for a double: the decimal position of the first significant digit
    // tells which.
    size_t first = number.find_first_of("123456789");
    if (first == std::string::npos) return 0;
    // For "12.5E400" the first digit gives magnitude 2, and 2 + 400 is above 0: infinity. For
    // "0.001E-400" it gives -2, and the sum -402 means 0.
    long long magnitude =
        first < intDigits ? static_cast<long long>(intDigits - first) : -static_cast<long long>(first - intDigits - 1);
    value = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  if (value == 0) return 0;  // no negative zero
  return negative ? -value : value;
}

template <typename Int>
Int ToWidth(const Text& text) {
  double rounded = RoundHalfEven(ScanNumber(text));
  // Clamped before the cast, since converting a double outside the type's range is undefined. As
  // int16_t, 40000 becomes 32767, and infinity ends here too.
  if (rounded >= static_cast<double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
  if (rounded <= static_cast<double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
  return static_cast<Int>(rounded);
}

}  // namespace

double ScanNumber(const Text& text) {
  Scanner scan(text);
  if (scan.Peek() == u'&') {
    scan.Advance();
    char16_t radix = scan.Peek();
    // "&HFF" is 255 and "&O17" is 15; any other character after "&" gives 0.
    if (radix != u'H' && radix != u'h' && radix != u'O' && radix != u'o') return 0;
    scan.Advance();
    return ScanRadix(scan, (radix == u'H' || radix == u'h') ? 16 : 8);
  }
  return ScanDecimal(scan);
}

double RoundHalfEven(double value) {
  double floor = std::floor(value);
  double fraction = value - floor;
  // A half goes to the even neighbour: 2.5 gives 2, 3.5 gives 4. For -2.5 the floor is -3 and fmod
  // returns -1, hence the test against 0 rather than 1; the result is -2.
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(floor, 2.0) != 0)) floor += 1;
  return floor;
}

int32_t ToInt32Setting(const Text& text) { return ToWidth<int32_t>(text); }

int16_t ToInt16Setting(const Text& text) { return ToWidth<int16_t>(text); }

Text DecimalText(int32_t value) {
  const std::string digits = std::to_string(value);
  // Digits and "-" are ASCII, so each char widens directly to its UTF-16 unit.
  return Text(digits.begin(), digits.end());
}

Text SingleText(float value) {
  if (value == 0) return u"0";  // also for -0
  char digits[32];
  // At most seven significant digits, without trailing zeros: 0.1f gives "0.1". A large value such
  // as 1e10f gives "1e+10", whose "e" the loop below turns into "E".
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 7);
  if (error != std::errc()) return u"0";
  Text text;
  // to_chars writes no terminating NUL, so end alone marks where the digits stop.
  for (const char* p = digits; p != end; ++p) text.push_back(*p == 'e' ? u'E' : static_cast<char16_t>(*p));
  return text;
}

}  // namespace irdesk
