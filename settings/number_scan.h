// Numbers in Settings.ini: the leading-number scan that every numeric key is read with, the
// rounding and width of each key, and the text form in which the placement keys are written.
#pragma once

#include <cstdint>

#include "platform/os.h"

namespace irdesk {

// The number at the start of text, after removing every blank, tab and line feed wherever it
// stands: an optional sign, decimal digits with an optional "." and fraction, an optional
// exponent (E or e, optional sign, digits); or "&H" and hexadecimal digits, or "&O" and octal
// digits (letters in either case). The scan stops at the first character that does not fit; "."
// is the decimal point in every locale. A hexadecimal or octal number is the plain value of its
// digits (&HFFFF is 65535, &HFFFFFFFF is 4294967295), not a 16- or 32-bit pattern, so that a
// value such as &HE100 means the 57600 a user wrote. A decimal number too large for a double
// gives plus or minus infinity, one too small gives 0. Text that does not begin with a number,
// empty text included, gives 0. Never fails.
double ScanNumber(const Text& text);

// value rounded to the nearest integer, a value exactly halfway going to the even one.
double RoundHalfEven(double value);

// ScanNumber(text) rounded half to even and held in the key's width. A number outside the width
// is clamped to its nearest end (so "Baud" of 1E12 reads as 2147483647, "Max" of 40000 as
// 32767): start-up always ends with every numeric setting in its width and never fails.
int32_t ToInt32Setting(const Text& text);
int16_t ToInt16Setting(const Text& text);

// value as the placement keys are written: the decimal text of a single-precision number with
// at most 7 significant digits, no leading blank, "-" for a negative value, a whole number
// without a decimal point, a fraction without trailing zeros, and the exponent form
// ("1.234568E+07", "1E-05") for sizes from 1E+07 up and below 1E-04. The decimal point is always
// ".", whatever the locale, because that is the only one the reading accepts: a fraction written
// with another separator would be lost at the next start.
Text SingleText(float value);

// The decimal text of a whole number: no leading blank, no leading zeros, "-" when negative.
Text DecimalText(int32_t value);

}  // namespace irdesk
