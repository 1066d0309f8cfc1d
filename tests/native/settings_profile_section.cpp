// A section read whole (GetPrivateProfileSectionA) through the real backend on real files: in the
// Windows build kernel32's (under Wine), in the Linux build the backend's own reader. Both builds
// must give the same bytes: the program looks at [Server] this way.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/os.h"

namespace irdesk {
namespace {

namespace fs = std::filesystem;

struct SectionCase {
  const char* name;
  std::optional<std::string> file;
  const char* section;
  std::string expected;  // the entries, each ended by a NUL, without the list's last NUL
};

TEST(SettingsProfileSection, GivesTheWindowsResult) {
  const std::unique_ptr<OsServices> native = CreateNativeOs();
  const ScopedOs use(*native);
  const fs::path folder =
      fs::temp_directory_path() /
      ("irdesk-section-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(folder);
  using namespace std::string_literals;
  const SectionCase cases[] = {
      {"NoFile", std::nullopt, "Server", ""},
      {"NoSection", "[Codes]\r\nMax=1\r\n", "Server", ""},
      {"Entries", "[Codes]\r\nMax=1\r\n[Server]\r\nTcp=8765\r\n  Remote  =  living room  \r\n[COM]\r\nBaud=4800\r\n",
       "Server", "Tcp=8765\0Remote=living room\0"s},
      {"NameWithoutCase", "[server]\r\nSocket=1\r\n", "SERVER", "Socket=1\0"s},
      {"CommentsLeftOutLinesWithoutEqualsKept", "[Server]\r\n; a comment\r\nflag\r\nTcp=1\r\n", "Server",
       "flag\0Tcp=1\0"s},
      {"QuotesKept", "[Server]\r\nRemote=\"a b\"\r\n", "Server", "Remote=\"a b\"\0"s},
      {"HeadingOnly", "[Server]\r\n[Codes]\r\nMax=1\r\n", "Server", ""},
  };
  int index = 0;
  for (const SectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = folder / ("case" + std::to_string(index++) + ".ini");
    if (c.file) std::ofstream(path, std::ios::binary) << *c.file;
    char buffer[256];
    std::fill(std::begin(buffer), std::end(buffer), '\x7f');
    const uint32_t copied =
        Os().profiles.GetPrivateProfileSectionA(c.section, buffer, sizeof buffer, path.string().c_str());
    EXPECT_EQ(std::string(buffer, copied), c.expected);
    EXPECT_EQ(buffer[copied], '\0') << "the list ends with a NUL";
  }
  fs::remove_all(folder);
}

TEST(SettingsProfileSection, LettingTheParseGoChangesNoAnswer) {
  // Start-up lets the backend's parse of the file go once it has read it: every read after that
  // reads the file again and answers as before, a file rewritten meanwhile with its new bytes.
  const std::unique_ptr<OsServices> native = CreateNativeOs();
  const ScopedOs use(*native);
  const fs::path path =
      fs::temp_directory_path() /
      ("irdesk-forget-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".ini");
  const std::string file = path.string();
  const auto read = [&] {
    char value[64] = {};
    const uint32_t copied =
        Os().profiles.GetPrivateProfileStringA("Codes", "1", "none", value, sizeof value, file.c_str());
    const std::vector<std::string> values =
        Os().profiles.ReadProfileStrings("Codes", {"0", "1", "2"}, "none", 64, file.c_str());
    char section[64] = {};
    const uint32_t listed = Os().profiles.GetPrivateProfileSectionA("Server", section, sizeof section, file.c_str());
    return std::string(value, copied) + "|" + values[0] + "," + values[1] + "," + values[2] + "|" +
           std::string(section, listed);
  };
  std::ofstream(path, std::ios::binary) << "[Codes]\r\nMax=1\r\n0=0101;A\r\n1=0110;B\r\n[Server]\r\nTcp=1\r\n";
  const std::string before = read();
  EXPECT_EQ(before, std::string("0110;B|0101;A,0110;B,none|Tcp=1\0", 32));
  Os().profiles.ForgetParsedFiles();
  EXPECT_EQ(read(), before);
  std::ofstream(path, std::ios::binary) << "[Codes]\r\nMax=1\r\n0=0101;A\r\n1=0111;C\r\n[Server]\r\nTcp=2\r\n";
  Os().profiles.ForgetParsedFiles();
  EXPECT_EQ(read(), std::string("0111;C|0101;A,0111;C,none|Tcp=2\0", 32));
  fs::remove(path);
}

}  // namespace
}  // namespace irdesk
