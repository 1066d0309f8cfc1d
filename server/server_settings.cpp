/*
 * Turns the section [Server] into a ServerSettings. One read of the whole section decides whether
 * there is anything to take; if not, the defaults go back as they are. Otherwise each value is
 * read by its key, freed of a trailing comment and converted, the port by TcpPort.
 */
#include "server/server_settings.h"

#include <algorithm>
#include <string>

#include "settings/ini.h"

namespace irdesk {
namespace {
constexpr uint32_t kSectionBufferSize = 4096;
}

int32_t TcpPort(const Text& value, Text& noPort) {
  size_t begin = 0, end = value.size();
  while (begin < end && (value[begin] == u' ' || value[begin] == u'\t')) ++begin;
  while (end > begin && (value[end - 1] == u' ' || value[end - 1] == u'\t')) --end;
  int32_t port = 0;
  bool whole = begin < end;
  for (size_t i = begin; i < end && whole; ++i) {
    whole = value[i] >= u'0' && value[i] <= u'9';
    // The cap lies above 65535, so a long number stays too big to be a port: 655360 ends at
    // 100000.
    if (whole) port = std::min<int32_t>(port * 10 + (value[i] - u'0'), 100000);  // no overflow
  }
  // "000" is none and leaves noPort alone, while "0x" is not whole and goes to noPort.
  if (begin == end || (whole && port == 0)) return 0;  // none
  if (whole && port <= 65535) return port;
  noPort = value.substr(begin, end - begin);
  return 0;
}

ServerSettings ReadServerSettings() {
  ServerSettings settings;
  const Text fileName = SettingsFileName();
  std::string file;
  if (!Os().text.ToAnsi(fileName, file)) return settings;
  std::string buffer(kSectionBufferSize, '\0');
  // Only the count matters here; the text in buffer is not looked at.
  if (Os().profiles.GetPrivateProfileSectionA("Server", buffer.data(), kSectionBufferSize, file.c_str()) == 0)
    return settings;
  settings.present = true;
  // The section is the program's own: a value may end in a comment.
  auto read = [&](const char16_t* key, const char16_t* defaultValue) {
    return WithoutComment(ReadIni(fileName, u"Server", key, defaultValue));
  };
  const Text remote = read(u"Remote", kDefaultRemoteName);
  if (!remote.empty()) settings.remote = remote;
  settings.localSocket = ToInt16Setting(read(u"Socket", u"0")) != 0;
  settings.path = read(u"Path", u"");
  settings.tcpPort = TcpPort(read(u"Tcp", u""), settings.tcpNoPort);
  return settings;
}

}  // namespace irdesk
