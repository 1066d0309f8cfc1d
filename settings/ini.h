// Settings.ini (modIni): the program's only configuration and persistent state, read and written
// through the platform's private-profile calls. Nothing is cached; every call opens the file anew.
//
// The file lies in the program's folder. Text is converted to the ANSI code page for each call
// and the value read is converted back. The numbers in it are read with the scan of
// settings/number_scan.h.
#pragma once

#include <cstdint>

#include "platform/os.h"
#include "settings/number_scan.h"

namespace irdesk {

// Values are read through a buffer of this many characters, so at most one fewer come back.
constexpr uint32_t kIniBufferSize = 255;

// The program folder, the separator and "Settings.ini", composed anew for every call.
Text SettingsFileName();

// The value of key in section, or defaultValue when the file, section or key is missing; at most
// 254 characters (a longer value or default is cut). Calls GetPrivateProfileStringA once with the
// section, key, default, a buffer of 255 characters, 255 and the file name. When a text has no
// ANSI form (a program folder with characters outside the code page, say), no file can be named
// by it: the call is not made and the default, cut to 254 characters, comes back. Never fails.
Text ReadIni(const Text& fileName, const Text& section, const Text& key, const Text& defaultValue);

// Calls WritePrivateProfileStringA once with the section, key, value and file name; the platform
// creates the file, section or key as needed. A failed write, or a text without an ANSI form
// (then nothing is called), goes unnoticed.
void WriteIni(const Text& fileName, const Text& section, const Text& key, const Text& value);

}  // namespace irdesk
