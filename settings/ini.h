// Settings.ini: the program's only configuration and persistent state, read and written through
// the platform's private-profile calls. Nothing is cached; every call opens the file anew.
#pragma once

#include <cstdint>

#include "platform/os.h"

namespace irdesk {

// The program folder, the separator and "Settings.ini", composed anew for every call.
Text SettingsFileName();

// The value of key in section, or defaultValue when the file, section or key is missing; at most
// 254 characters. Never fails.
Text ReadIni(const Text& fileName, const Text& section, const Text& key, const Text& defaultValue);
// Creates the file, section or key as needed; a failed write goes unnoticed.
void WriteIni(const Text& fileName, const Text& section, const Text& key, const Text& value);

// The leading-number scan of the settings (blanks ignored, "." as decimal point, &H and &O);
// 0 when the text does not begin with a number.
double ScanNumber(const Text& text);
// ScanNumber rounded half to even and held in the width; out-of-range values are clamped.
int32_t ToInt32Setting(const Text& text);
int16_t ToInt16Setting(const Text& text);

}  // namespace irdesk
