// The leading-number scan of the numeric settings, their rounding and widths, and the text form
// of the placement keys.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "settings/number_scan.h"

namespace irdesk {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct ScanCase {
  const char16_t* text;
  double scanned;
  int32_t asInt32;
  int16_t asInt16;
};

void PrintTo(const ScanCase& c, std::ostream* os) {
  *os << '"';
  for (const char16_t* p = c.text; *p != 0; ++p) {
    if (*p >= 0x20 && *p < 0x7F) {
      *os << static_cast<char>(*p);
    } else {
      *os << "\\u" << std::hex << static_cast<int>(*p) << std::dec;
    }
  }
  *os << '"';
}

class ScanNumberTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanNumberTest, ScansRoundsAndHoldsInWidth) {
  const ScanCase& c = GetParam();
  const double scanned = ScanNumber(c.text);
  if (std::isinf(c.scanned)) {
    EXPECT_EQ(scanned, c.scanned);
  } else {
    EXPECT_DOUBLE_EQ(scanned, c.scanned);
    EXPECT_FALSE(std::signbit(scanned) && scanned == 0) << "negative zero";
  }
  EXPECT_EQ(ToInt32Setting(c.text), c.asInt32);
  EXPECT_EQ(ToInt16Setting(c.text), c.asInt16);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ScanNumberTest,
    ::testing::Values(
        // The forms users write, from the settings' documentation.
        ScanCase{u"4800 baud", 4800, 4800, 4800}, ScanCase{u"48 00", 4800, 4800, 4800}, ScanCase{u"1,5", 1, 1, 1},
        ScanCase{u"&H12C0", 4800, 4800, 4800},
        // Blanks, tabs and line feeds are ignored wherever they stand; CR and NBSP are not.
        ScanCase{u" \t\n 1 2\t3", 123, 123, 123}, ScanCase{u"- 5", -5, -5, -5}, ScanCase{u"& H 1 0", 16, 16, 16},
        ScanCase{u"1 e 3", 1000, 1000, 1000}, ScanCase{u"1\r2", 1, 1, 1}, ScanCase{u"\u00A01", 0, 0, 0},
        // Signs, the point, the fraction.
        ScanCase{u"+5", 5, 5, 5}, ScanCase{u"--5", 0, 0, 0}, ScanCase{u"+-5", 0, 0, 0}, ScanCase{u"-", 0, 0, 0},
        ScanCase{u".5", 0.5, 0, 0}, ScanCase{u"5.", 5, 5, 5}, ScanCase{u".", 0, 0, 0}, ScanCase{u"1.2.3", 1.2, 1, 1},
        ScanCase{u"-0", 0, 0, 0}, ScanCase{u"-0.4", -0.4, 0, 0},
        // Exponents: E or e, optional sign; an E without digits ends the number; D is no exponent.
        ScanCase{u"1e3", 1000, 1000, 1000}, ScanCase{u"2.5E-1", 0.25, 0, 0}, ScanCase{u"15e-1", 1.5, 2, 2},
        ScanCase{u"1E+2", 100, 100, 100}, ScanCase{u"1e", 1, 1, 1}, ScanCase{u"1e+", 1, 1, 1},
        ScanCase{u"7ex", 7, 7, 7}, ScanCase{u"1d2", 1, 1, 1}, ScanCase{u"e5", 0, 0, 0},
        // Halves go to the even neighbour, on both sides of zero.
        ScanCase{u"2.5", 2.5, 2, 2}, ScanCase{u"3.5", 3.5, 4, 4}, ScanCase{u"0.5", 0.5, 0, 0},
        ScanCase{u"1.5", 1.5, 2, 2}, ScanCase{u"-0.5", -0.5, 0, 0}, ScanCase{u"-2.5", -2.5, -2, -2},
        ScanCase{u"-3.5", -3.5, -4, -4}, ScanCase{u"2.5000001", 2.5000001, 3, 3},
        // Hexadecimal and octal, either letter case; the plain value of the digits.
        ScanCase{u"&h12c0", 4800, 4800, 4800}, ScanCase{u"&O17", 15, 15, 15}, ScanCase{u"&o178", 15, 15, 15},
        ScanCase{u"&O8", 0, 0, 0}, ScanCase{u"&H", 0, 0, 0}, ScanCase{u"&", 0, 0, 0}, ScanCase{u"&X1", 0, 0, 0},
        ScanCase{u"&HFFFF", 65535, 65535, 32767}, ScanCase{u"&HE100", 57600, 57600, 32767},
        ScanCase{u"&HFFFFFFFF", 4294967295.0, 2147483647, 32767}, ScanCase{u"-&H10", 0, 0, 0},
        ScanCase{u"&H1.5", 1, 1, 1},
        // Ends of the widths: values past them are clamped after rounding.
        ScanCase{u"32767.5", 32767.5, 32768, 32767}, ScanCase{u"-32768.5", -32768.5, -32768, -32768},
        ScanCase{u"-32769", -32769, -32769, -32768}, ScanCase{u"2147483646.5", 2147483646.5, 2147483646, 32767},
        ScanCase{u"2147483647.5", 2147483647.5, 2147483647, 32767},
        ScanCase{u"-2147483648.5", -2147483648.5, -2147483648, -32768},
        ScanCase{u"-2147483649", -2147483649.0, -2147483648, -32768}, ScanCase{u"1E12", 1e12, 2147483647, 32767},
        ScanCase{u"1E400", kInf, 2147483647, 32767}, ScanCase{u"-1E400", -kInf, -2147483648, -32768},
        ScanCase{u"1E-400", 0, 0, 0}, ScanCase{u"0.0001e-400", 0, 0, 0},
        ScanCase{u"1e99999999999999999999", kInf, 2147483647, 32767},
        // Not numbers.
        ScanCase{u"", 0, 0, 0}, ScanCase{u"abc", 0, 0, 0}, ScanCase{u"0x10", 0, 0, 0},
        ScanCase{u"\uFF11\uFF12", 0, 0, 0}, ScanCase{u"12abc", 12, 12, 12}, ScanCase{u"$5", 0, 0, 0}));

TEST(ScanNumber, LongDigitRunsStayFinite) {
  const Text nines(300, u'9');
  EXPECT_NEAR(ScanNumber(nines) / 1e300, 1.0, 1e-12);
  EXPECT_EQ(ScanNumber(Text(400, u'9')), kInf);
  EXPECT_EQ(ScanNumber(u"&H" + Text(300, u'F')), kInf);
  EXPECT_EQ(ToInt16Setting(Text(400, u'9')), 32767);
  // Below the smallest double although the exponent is positive.
  EXPECT_EQ(ScanNumber(u"0." + Text(400, u'0') + u"1e5"), 0.0);
  EXPECT_EQ(ScanNumber(u"-0." + Text(400, u'0') + u"1e5"), 0.0);
}

struct TextCase {
  float value;
  const char16_t* text;
};

class SingleTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(SingleTextTest, WritesSevenSignificantDigitsWithPoint) {
  const TextCase& c = GetParam();
  EXPECT_EQ(SingleText(c.value), Text(c.text));
}

INSTANTIATE_TEST_SUITE_P(Settings, SingleTextTest,
                         ::testing::Values(TextCase{0.0f, u"0"}, TextCase{-0.0f, u"0"}, TextCase{1234.0f, u"1234"},
                                           TextCase{-500.0f, u"-500"}, TextCase{1234.5f, u"1234.5"},
                                           TextCase{-0.25f, u"-0.25"}, TextCase{1234567.0f, u"1234567"},
                                           TextCase{9999999.0f, u"9999999"}, TextCase{12345678.0f, u"1.234568E+07"},
                                           TextCase{3.14159274f, u"3.141593"}, TextCase{0.0001f, u"0.0001"},
                                           TextCase{0.00001f, u"1E-05"}, TextCase{16777216.0f, u"1.677722E+07"},
                                           TextCase{-2147483648.0f, u"-2.147484E+09"}));

// What SavePlacement writes comes back at the next start as the same whole number of twips.
TEST(SingleText, ReadsBackAsTheSameNumber) {
  for (float twips : {0.0f, 15.0f, -7680.0f, 1080.5f, 28800.0f, 1234567.0f, -0.5f, 2.5f}) {
    const Text text = SingleText(twips);
    EXPECT_EQ(ScanNumber(text), static_cast<double>(twips)) << twips;
    EXPECT_EQ(ToInt32Setting(text), static_cast<int32_t>(RoundHalfEven(twips))) << twips;
  }
  // Beyond 7 digits the text holds the value to 7 significant digits.
  EXPECT_EQ(ToInt32Setting(SingleText(12345678.0f)), 12345680);
}

}  // namespace
}  // namespace irdesk
