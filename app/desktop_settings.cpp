#include "app/desktop_settings.h"

#include <string>

#include "platform/os.h"
#include "settings/ini.h"

namespace irdesk {
namespace {

Text Trimmed(const Text& value) {
  size_t begin = 0, end = value.size();
  while (begin < end && (value[begin] == u' ' || value[begin] == u'\t')) ++begin;
  while (end > begin && (value[end - 1] == u' ' || value[end - 1] == u'\t')) --end;
  return value.substr(begin, end - begin);
}

// Whether the file has the section at all: one look, so that a file without it reads nothing more
// than it always has.
bool HasDesktopSection(const Text& fileName) {
  std::string file;
  if (!Os().text.ToAnsi(fileName, file)) return false;
  for (const std::string& name : Os().profiles.ProfileSectionNames(file.c_str(), "Desktop")) {
    // Section names are matched as the profile calls match them, letter case aside.
    std::string lower = name;
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower == "desktop") return true;
  }
  return false;
}

}  // namespace

DesktopSettings ReadDesktopSettings(std::vector<Text>& log) {
  static const std::vector<Text> kKeys = {u"Tray", u"StartHidden", u"CloseToTray"};
  const Text fileName = SettingsFileName();
  if (!HasDesktopSection(fileName)) return {};
  const std::vector<Text> values = ReadIniKeys(fileName, u"Desktop", kKeys, u"");
  bool on[3] = {false, false, false};
  for (size_t i = 0; i < kKeys.size(); ++i) {
    const Text value = Trimmed(WithoutComment(values[i]));
    if (value.empty() || value == u"0") continue;
    if (value == u"1") {
      on[i] = true;
    } else {
      log.push_back(u"[Desktop] " + kKeys[i] + u"=" + value + u" is neither 0 nor 1: taken as 0.\r\n");
    }
  }
  DesktopSettings settings{on[0], on[1], on[2]};
  // Without an icon a hidden window could not be found again.
  for (bool* key : {&settings.startHidden, &settings.closeToTray}) {
    if (*key && !settings.tray) {
      log.push_back(u"[Desktop] " + Text(key == &settings.startHidden ? u"StartHidden" : u"CloseToTray") +
                    u"=1 needs Tray=1: ignored.\r\n");
      *key = false;
    }
  }
  return settings;
}

}  // namespace irdesk
