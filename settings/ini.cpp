/*
 * Finds the settings file and reads and writes its keys through the platform's profile calls.
 * Those take ANSI strings, so names and values are converted first; what cannot be converted gives
 * the default on a read and false on a write. ReadIniKeys and WriteIniKeys handle many keys with
 * one platform call and pass over a key that fails to convert without giving up the others. The
 * file's place is worked out anew at each call of LocateSettings, so a change by UseSettingsFile
 * counts from the next call on.
 */
#include "settings/ini.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "app/program_state.h"

namespace irdesk {

// A named file wins before any folder is looked at. The last member of the result is filled only
// when the file lies in the user's folder.
SettingsLocation LocateSettings() {
  const Text& named = Program().namedSettingsFile;
  if (!named.empty()) return {named, SettingsPlace::kNamed, {}};
  // Found for every read and write of a setting: made in one piece.
  constexpr std::u16string_view kFileName = u"Settings.ini";
  const Text programFolder = Os().folders.ProgramFolder();
  const char16_t separator = Os().folders.PathSeparator();
  Text beside;
  beside.reserve(programFolder.size() + 1 + kFileName.size());
  beside.append(programFolder).append(1, separator).append(kFileName);
  // When this is empty there is no second choice, so the file beside the program is taken even if
  // it cannot be created.
  const Text userFolder = Os().folders.UserConfigFolder();
  // A portable copy, or a folder of the user's own: the file beside the program.
  if (userFolder.empty() || Os().folders.FileExistsOrCanBeCreated(beside))
    return {std::move(beside), SettingsPlace::kProgramFolder, {}};
  Text folder = userFolder + separator + u"irdesk";
  Text file = folder + separator + Text(kFileName);
  return {std::move(file), SettingsPlace::kUserFolder, std::move(folder)};
}

Text SettingsFileName() { return LocateSettings().file; }

Text WriteProblemText(WriteProblem problem) {
  switch (problem) {
    case WriteProblem::kNone: return {};
    case WriteProblem::kNoFolder: return u"its folder does not exist";
    case WriteProblem::kFolderNotWritable: return u"its folder is not writable";
    case WriteProblem::kReadOnly: return u"it is read-only";
    case WriteProblem::kNotRegularFile: return u"it is no regular file";
  }
  // Reached only by a value outside the cases above.
  return {};
}

// An empty name brings back the search through the folders.
void UseSettingsFile(const Text& fileName) { Program().namedSettingsFile = fileName; }

// A ";" starts a comment only outside quotes and at the start or after a blank. So "a;b ; c" gives
// "a;b": the first ";" follows a letter, the second a space, and the blanks before it go too. A
// quote that is never closed keeps everything after it.
Text WithoutComment(const Text& value) {
  bool quoted = false;
  for (size_t i = 0; i < value.size(); ++i) {
    const char16_t c = value[i];
    if (c == u'"') quoted = !quoted;
    if (c != u';' || quoted || (i > 0 && value[i - 1] != u' ' && value[i - 1] != u'\t')) continue;
    size_t end = i;
    while (end > 0 && (value[end - 1] == u' ' || value[end - 1] == u'\t')) --end;
    return value.substr(0, end);
  }
  return value;
}

Text ReadIni(const Text& fileName, const Text& section, const Text& key, const Text& defaultValue) {
  std::string file;
  std::string sectionAnsi;
  std::string keyAnsi;
  std::string defaultAnsi;
  if (!Os().text.ToAnsi(fileName, file) || !Os().text.ToAnsi(section, sectionAnsi) || !Os().text.ToAnsi(key, keyAnsi) ||
      !Os().text.ToAnsi(defaultValue, defaultAnsi)) {
    // The platform does not cut the default on this path, so it is cut here to the length a read
    // could give.
    return defaultValue.substr(0, kIniBufferSize - 1);
  }
  char buffer[kIniBufferSize] = {};
  uint32_t copied = Os().profiles.GetPrivateProfileStringA(sectionAnsi.c_str(), keyAnsi.c_str(), defaultAnsi.c_str(),
                                                           buffer, kIniBufferSize, file.c_str());
  // The count never exceeds the buffer on a sound platform; the bound keeps the read inside it.
  return Os().text.FromAnsi(std::string_view(buffer, std::min(copied, kIniBufferSize - 1)));
}

// The result has one value for each key, in the order of keys, whatever fails on the way.
std::vector<Text> ReadIniKeys(const Text& fileName, const Text& section, const std::vector<Text>& keys,
                              const Text& defaultValue) {
  const Text fallback = defaultValue.substr(0, kIniBufferSize - 1);
  // The default goes only where no read gives a value: a table of many keys reads them all.
  std::vector<Text> values(keys.size());
  // Needed because an empty answer is a value too: an empty text in values does not show that the
  // key went unread.
  std::vector<bool> read(keys.size(), false);
  const auto withDefaults = [&]() {
    for (size_t i = 0; i < values.size(); ++i) {
      if (!read[i]) values[i] = fallback;
    }
    // values is captured by reference, so without the move it would be copied. The move empties
    // it, so each path must return straight after calling this.
    return std::move(values);
  };
  std::string file;
  std::string sectionAnsi;
  std::string defaultAnsi;
  if (!Os().text.ToAnsi(fileName, file) || !Os().text.ToAnsi(section, sectionAnsi) ||
      !Os().text.ToAnsi(defaultValue, defaultAnsi)) {
    return withDefaults();
  }
  std::vector<std::string> keysAnsi;
  std::vector<size_t> asked;  // the index in keys of each key in keysAnsi
  keysAnsi.reserve(keys.size());
  asked.reserve(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    std::string keyAnsi;
    // With keys A, B, C and B not convertible, asked is {0, 2}: the second answer goes to
    // values[2], and B gets the default.
    if (!Os().text.ToAnsi(keys[i], keyAnsi)) continue;
    keysAnsi.push_back(std::move(keyAnsi));
    asked.push_back(i);
  }
  if (keysAnsi.empty()) return withDefaults();
  const std::vector<std::string> answers = Os().profiles.ReadProfileStrings(
      sectionAnsi.c_str(), keysAnsi, defaultAnsi.c_str(), kIniBufferSize, file.c_str());
  // Bounded by both lists: if fewer answers come back than keys were asked, the remaining keys get
  // the default.
  for (size_t k = 0; k < asked.size() && k < answers.size(); ++k) {
    const std::string_view bytes(answers[k]);
    values[asked[k]] = Os().text.FromAnsi(bytes.substr(0, kIniBufferSize - 1));
    read[asked[k]] = true;
  }
  return withDefaults();
}

bool WriteIni(const Text& fileName, const Text& section, const Text& key, const Text& value) {
  std::string file;
  std::string sectionAnsi;
  std::string keyAnsi;
  std::string valueAnsi;
  if (!Os().text.ToAnsi(fileName, file) || !Os().text.ToAnsi(section, sectionAnsi) || !Os().text.ToAnsi(key, keyAnsi) ||
      !Os().text.ToAnsi(value, valueAnsi)) {
    return false;
  }
  return Os().profiles.WritePrivateProfileStringA(sectionAnsi.c_str(), keyAnsi.c_str(), valueAnsi.c_str(),
                                                  file.c_str()) != 0;
}

// False does not mean that nothing was written: three keys with two values still write two pairs
// and then give false.
bool WriteIniKeys(const Text& fileName, const Text& section, const std::vector<Text>& keys,
                  const std::vector<Text>& values) {
  std::string file;
  std::string sectionAnsi;
  if (!Os().text.ToAnsi(fileName, file) || !Os().text.ToAnsi(section, sectionAnsi)) return false;
  std::vector<std::pair<std::string, std::string>> entries;
  entries.reserve(keys.size());
  bool all = keys.size() == values.size();
  for (size_t i = 0; i < keys.size() && i < values.size(); ++i) {
    std::string keyAnsi;
    std::string valueAnsi;
    if (!Os().text.ToAnsi(keys[i], keyAnsi) || !Os().text.ToAnsi(values[i], valueAnsi)) {
      all = false;
      continue;
    }
    entries.emplace_back(std::move(keyAnsi), std::move(valueAnsi));
  }
  // Two empty lists are a success without touching the file.
  if (entries.empty()) return all;
  // The write stands left of the && so that it runs even when all is already false.
  return Os().profiles.WriteProfileStrings(sectionAnsi.c_str(), entries, file.c_str()) != 0 && all;
}

}  // namespace irdesk
