// Settings.ini (modIni): the program's only configuration and persistent state, read and written
// through the platform's private-profile calls. Every call names the file anew; the reads of one
// step of the program are one batch (SettingsReadBatch), which reads the file once.
//
// The file lies in the program's folder (see LocateSettings for the other places). Text is converted to the ANSI code
// page for each call and the value read is converted back. The numbers in it are read with the scan of
// settings/number_scan.h.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/os.h"
#include "settings/number_scan.h"

namespace irdesk {

// Values are read through a buffer of this many characters, so at most one fewer come back.
constexpr uint32_t kIniBufferSize = 255;

// Where the settings file lies.
enum class SettingsPlace {
  kProgramFolder,  // beside the program file
  kUserFolder,     // the user's own folder: the program's folder is not the user's (Linux)
  kNamed,          // named on the command line (UseSettingsFile)
};

struct SettingsLocation {
  Text file;
  SettingsPlace place = SettingsPlace::kProgramFolder;
  Text folder;  // of kUserFolder: the folder that holds the file, made by the first write
};

// The settings file, found anew for every call. A file named with UseSettingsFile comes first.
// Otherwise the program folder, the separator and "Settings.ini", when the system keeps no
// separate folder for the user's settings (Windows: UserConfigFolder is empty) or when that file
// exists or may be created; else "Settings.ini" in the folder "irdesk" of the user's config
// folder (Linux: $XDG_CONFIG_HOME/irdesk, for a program installed where the user cannot write).
SettingsLocation LocateSettings();

// LocateSettings' file.
Text SettingsFileName();

// Why the settings file cannot be written, as a phrase for the log ("its folder does not exist");
// empty for WriteProblem::kNone.
Text WriteProblemText(WriteProblem problem);

// Names the settings file for the rest of the run (the command line's --settings); an empty name
// goes back to finding it. The name is taken as it is: the caller makes it absolute.
void UseSettingsFile(const Text& fileName);

// The value of key in section, or defaultValue when the file, section or key is missing; at most
// 254 characters (a longer value or default is cut). Calls GetPrivateProfileStringA once with the
// section, key, default, a buffer of 255 characters, 255 and the file name. When a text has no
// ANSI form (a program folder with characters outside the code page, say), no file can be named
// by it: the call is not made and the default, cut to 254 characters, comes back. Never fails.
Text ReadIni(const Text& fileName, const Text& section, const Text& key, const Text& defaultValue);

// The values of keys in section, in the order of keys, each what ReadIni gives for it, from one
// reading of the file (ReadProfileStrings), so that many keys load in a time that grows with the
// file alone. A key without an ANSI form gets the default (cut) without a call, and so do all
// keys when the file name or section has none. Never fails.
std::vector<Text> ReadIniKeys(const Text& fileName, const Text& section, const std::vector<Text>& keys,
                              const Text& defaultValue);

// The reads of one step of the program (start-up's, a reload's, a learn step's) as one batch of
// the platform's reads (ProfileFiles::BeginReadBatch), for as long as it lives: the file is read
// and parsed once for all of them, however lately it changed, and they see it as it was at the
// first of them (or as the step's own writes left it). A step opens one around reads made with
// nothing else in between (no pass of the event loop): a change that another program makes
// meanwhile shows at the next step, as the settings watch's reload.
class SettingsReadBatch {
 public:
  SettingsReadBatch() : profiles_(Os().profiles) { profiles_.BeginReadBatch(); }
  ~SettingsReadBatch() { profiles_.EndReadBatch(); }
  SettingsReadBatch(const SettingsReadBatch&) = delete;
  SettingsReadBatch& operator=(const SettingsReadBatch&) = delete;

 private:
  ProfileFiles& profiles_;
};

// A value of a section that the program adds to the file beyond its first design ([Actions],
// [Server]) without its comment: a ";" at the value's start or after a blank, and outside double
// quotes, starts a comment that runs to the end of the line; the blanks before it go with it. In
// the other sections a ";" after a value belongs to the value, as Windows reads it.
Text WithoutComment(const Text& value);

// Calls WritePrivateProfileStringA once with the section, key, value and file name; the platform
// creates the file, section or key as needed. False when the platform reports a failure, or for a
// text without an ANSI form (then nothing is called); the placement's writes do not look.
bool WriteIni(const Text& fileName, const Text& section, const Text& key, const Text& value);

// WriteIni of each key with its value (keys and values as many), in order, as one batch of the
// platform's writes (ProfileFiles::WriteProfileStrings: one rewrite of the file where it can).
// The keys and values without an ANSI form are left out; false when there were such, or the
// platform reports a failure.
bool WriteIniKeys(const Text& fileName, const Text& section, const std::vector<Text>& keys,
                  const std::vector<Text>& values);

}  // namespace irdesk
