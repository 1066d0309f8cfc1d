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

}  // namespace
}  // namespace irdesk
