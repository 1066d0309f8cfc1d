// The settings file on Linux: a change of the file is always seen, although its parsed contents
// are kept between reads.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "gtest/gtest.h"
#include "linux_test_support.h"
#include "platform/linux/profile_file.h"
#include "platform/os.h"

namespace irdesk {
namespace {

using testing::ScopedEnvironment;
using testing::TempFolder;

// --- The parsed contents kept between reads ---------------------------------------------------

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Ways to change a file that leave as much of its stat as they can.
struct Change {
  const char* name;
  std::function<void(const std::string& path)> apply;  // "Left=1" becomes "Left=2"
};

void RewriteInPlace(const std::string& path, bool keepModificationTime) {
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const std::string text = "[Settings]\r\nLeft=2\r\n";
  ASSERT_EQ(pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  if (keepModificationTime) {
    const timespec times[2] = {info.st_atim, info.st_mtim};
    ASSERT_EQ(futimens(fd, times), 0);
  }
  close(fd);
}

const Change kChanges[] = {
    {"InPlace", [](const std::string& path) { RewriteInPlace(path, false); }},
    {"InPlaceWithTheOldModificationTime", [](const std::string& path) { RewriteInPlace(path, true); }},
    {"RenamedOverWithTheOldTimes",
     [](const std::string& path) {
       struct stat info {};
       ASSERT_EQ(stat(path.c_str(), &info), 0);
       const std::string other = path + ".new";
       WriteFile(other, "[Settings]\r\nLeft=2\r\n");
       const timespec times[2] = {info.st_atim, info.st_mtim};
       ASSERT_EQ(utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
       ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
     }},
};

std::string ReadLeft(OsServices& os, const std::string& path) {
  char buffer[16] = {};
  const uint32_t copied = os.GetPrivateProfileStringA("Settings", "Left", "none", buffer, sizeof buffer, path.c_str());
  return std::string(buffer, copied);
}

// Every change is seen by the next read: of a file just written (which the backend must not
// trust to its time stamps yet) and of one that has settled (whose parsed contents it keeps).
TEST(ProfileCacheTest, EveryChangeIsSeenByTheNextRead) {
  ScopedEnvironment noDisplay{"DISPLAY", std::nullopt};
  TempFolder folder;
  std::unique_ptr<OsServices> os = CreateNativeOs();
  std::vector<std::string> settled;
  for (const Change& change : kChanges) {
    settled.push_back(folder / (std::string("settled-") + change.name + ".ini"));
    WriteFile(settled.back(), "[Settings]\r\nLeft=1\r\n");
  }
  const auto settledAt = std::chrono::steady_clock::now() +
                         std::chrono::seconds(linux_backend::ProfileCache::kSettleSeconds + 1);

  for (const Change& change : kChanges) {
    SCOPED_TRACE(std::string("fresh, ") + change.name);
    const std::string path = folder / (std::string("fresh-") + change.name + ".ini");
    WriteFile(path, "[Settings]\r\nLeft=1\r\n");
    EXPECT_EQ(ReadLeft(*os, path), "1");
    change.apply(path);
    EXPECT_EQ(ReadLeft(*os, path), "2");
  }

  std::this_thread::sleep_until(settledAt);
  for (size_t i = 0; i < settled.size(); ++i) {
    SCOPED_TRACE(std::string("settled, ") + kChanges[i].name);
    EXPECT_EQ(ReadLeft(*os, settled[i]), "1");
    EXPECT_EQ(ReadLeft(*os, settled[i]), "1");  // now from the kept contents
    kChanges[i].apply(settled[i]);
    EXPECT_EQ(ReadLeft(*os, settled[i]), "2");
  }

  // A write drops the kept contents, and another file is not answered from them.
  const std::string other = folder / "other.ini";
  WriteFile(other, "[Settings]\r\nLeft=9\r\n");
  EXPECT_EQ(ReadLeft(*os, other), "9");
  EXPECT_NE(os->WritePrivateProfileStringA("Settings", "Left", "3", settled[0].c_str()), 0);
  EXPECT_EQ(ReadLeft(*os, settled[0]), "3");
}

}  // namespace
}  // namespace irdesk
