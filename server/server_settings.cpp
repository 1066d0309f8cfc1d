#include "server/server_settings.h"

#include <string>

#include "settings/ini.h"

namespace irdesk {
namespace {
constexpr uint32_t kSectionBufferSize = 4096;
}

ServerSettings ReadServerSettings() {
  ServerSettings settings;
  const Text fileName = SettingsFileName();
  std::string file;
  if (!Os().text.ToAnsi(fileName, file)) return settings;
  std::string buffer(kSectionBufferSize, '\0');
  if (Os().profiles.GetPrivateProfileSectionA("Server", buffer.data(), kSectionBufferSize, file.c_str()) == 0) return settings;
  settings.present = true;
  const Text remote = ReadIni(fileName, u"Server", u"Remote", kDefaultRemoteName);
  if (!remote.empty()) settings.remote = remote;
  settings.localSocket = ToInt16Setting(ReadIni(fileName, u"Server", u"Socket", u"0")) != 0;
  settings.path = ReadIni(fileName, u"Server", u"Path", u"");
  settings.tcpPort = ToInt32Setting(ReadIni(fileName, u"Server", u"Tcp", u"0"));
  return settings;
}

}  // namespace irdesk
