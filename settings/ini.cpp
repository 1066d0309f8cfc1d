#include "settings/ini.h"

#include <algorithm>
#include <string>

namespace irdesk {

Text SettingsFileName() { return Os().ProgramFolder() + Os().PathSeparator() + u"Settings.ini"; }

Text ReadIni(const Text& fileName, const Text& section, const Text& key, const Text& defaultValue) {
  std::string file;
  std::string sectionAnsi;
  std::string keyAnsi;
  std::string defaultAnsi;
  if (!Os().ToAnsi(fileName, file) || !Os().ToAnsi(section, sectionAnsi) || !Os().ToAnsi(key, keyAnsi) ||
      !Os().ToAnsi(defaultValue, defaultAnsi)) {
    return defaultValue.substr(0, kIniBufferSize - 1);
  }
  char buffer[kIniBufferSize] = {};
  uint32_t copied = Os().GetPrivateProfileStringA(sectionAnsi.c_str(), keyAnsi.c_str(), defaultAnsi.c_str(), buffer,
                                                  kIniBufferSize, file.c_str());
  // The count never exceeds the buffer on a sound platform; the bound keeps the read inside it.
  return Os().FromAnsi(std::string_view(buffer, std::min(copied, kIniBufferSize - 1)));
}

void WriteIni(const Text& fileName, const Text& section, const Text& key, const Text& value) {
  std::string file;
  std::string sectionAnsi;
  std::string keyAnsi;
  std::string valueAnsi;
  if (!Os().ToAnsi(fileName, file) || !Os().ToAnsi(section, sectionAnsi) || !Os().ToAnsi(key, keyAnsi) ||
      !Os().ToAnsi(value, valueAnsi)) {
    return;
  }
  Os().WritePrivateProfileStringA(sectionAnsi.c_str(), keyAnsi.c_str(), valueAnsi.c_str(), file.c_str());
}

}  // namespace irdesk
