// The settings file on Linux as the world may hand it over: what is not a regular file, or is
// too large, is neither read nor replaced (and the read does not hang or run out of memory); a
// change of the file is always seen, although its parsed contents are kept between reads; and a
// rewrite killed at any moment leaves no temporary files piling up.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "gtest/gtest.h"
#include "linux_test_support.h"
#include "platform/linux/profile_file.h"
#include "platform/os.h"
#include "tests/support/file_bytes.h"
#include "tests/support/folder_names.h"

namespace irdesk {
namespace {

using test_support::FileBytes;
using test_support::FolderNames;
using testing::ScopedEnvironment;
using testing::TempFolder;

std::string ReadAll(int fd) {
  std::string text;
  char chunk[4096];
  ssize_t got;
  while ((got = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(got));
  return text;
}

struct ChildResult {
  bool finished = false;  // exited by itself (not killed by its time limit or a signal)
  std::string output;     // what body returned
  std::string errors;     // its standard error
};

// Runs body in a child process with a time limit (a hang fails instead of blocking the test) and,
// when limitMemory, a bound on its address space (a runaway read fails instead of taking the
// machine's memory).
ChildResult RunInChild(const std::function<std::string()>& body, bool limitMemory) {
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], STDERR_FILENO);
    alarm(10);
    if (limitMemory) {
      const rlimit bound{512u << 20, 512u << 20};
      setrlimit(RLIMIT_AS, &bound);
    }
    const std::string text = body();
    ssize_t ignored = write(out[1], text.data(), text.size());
    (void)ignored;
    _exit(0);
  }
  close(out[1]);
  close(err[1]);
  ChildResult result;
  result.output = ReadAll(out[0]);
  result.errors = ReadAll(err[0]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

constexpr bool kAddressSanitizer =
#if defined(__SANITIZE_ADDRESS__)
    true;
#else
    false;
#endif

constexpr char kPlacement[] = "[Settings]\r\nLeft=5\r\n";

struct HostileFile {
  const char* name;
  std::function<void(const std::string& path)> make;
  const char* message;  // on standard error; null: the file is read
  bool needsMemoryBound;
};

void PrintTo(const HostileFile& file, std::ostream* os) { *os << file.name; }

class HostileSettingsFile : public ::testing::TestWithParam<HostileFile> {
 protected:
  ScopedEnvironment noDisplay_{"DISPLAY", std::nullopt};
  TempFolder folder_;
};

// The reads of start-up (one key, and a batch) and writes at close, in a child process.
TEST_P(HostileSettingsFile, GivesTheDefaultsQuicklyAndIsNotReplaced) {
  const HostileFile& file = GetParam();
  if (file.needsMemoryBound && kAddressSanitizer) {
    GTEST_SKIP() << "an address-space bound, which stops a runaway read, cannot be set under AddressSanitizer; "
                    "the plain Linux build runs this case";
  }
  const std::string path = folder_ / "Settings.ini";
  file.make(path);
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);

  const ChildResult child = RunInChild(
      [&] {
        std::unique_ptr<OsServices> os = CreateNativeOs();
        char buffer[64] = {};
        const uint32_t copied =
            os->profiles.GetPrivateProfileStringA("Settings", "Left", "none", buffer, 64, path.c_str());
        const std::vector<std::string> batch =
            os->profiles.ReadProfileStrings("Settings", {"Left", "Top"}, "d", 255, path.c_str());
        int32_t written = os->profiles.WritePrivateProfileStringA("Settings", "Left", "7", path.c_str());
        if (os->profiles.WritePrivateProfileStringA("Settings", "Top", "8", path.c_str()) != written) written = -1;
        return std::string(buffer, copied) + "|" + batch.at(0) + "," + batch.at(1) + "|" + std::to_string(written);
      },
      file.needsMemoryBound);
  ASSERT_TRUE(child.finished) << "the reads hung or ran out of memory; standard error: " << child.errors;

  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  if (file.message == nullptr) {
    EXPECT_EQ(child.output, "5|5,d|1");
    return;
  }
  EXPECT_EQ(child.output, "none|d,d|0") << "read as if it held settings, or replaced";
  EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
  EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
  EXPECT_EQ(after.st_size, before.st_size);
  // Said once for the reads and once for the writes, with the file's name.
  EXPECT_EQ(Occurrences(child.errors, path + " " + file.message), 2u) << child.errors;
  EXPECT_EQ(Occurrences(child.errors, "not read"), 1u) << child.errors;
  EXPECT_EQ(Occurrences(child.errors, "not written"), 1u) << child.errors;
}

// The other reads of the file at start-up, in a child process: the key names of [Actions], the
// listing of [Server], and the whole-file read that the settings watch compares. They follow the
// rules of the key reads above.
TEST_P(HostileSettingsFile, TheSectionReadsAndTheWholeFileReadFollowTheSameRules) {
  const HostileFile& file = GetParam();
  if (file.needsMemoryBound && kAddressSanitizer) {
    GTEST_SKIP() << "an address-space bound, which stops a runaway read, cannot be set under AddressSanitizer; "
                    "the plain Linux build runs this case";
  }
  const std::string path = folder_ / "Settings.ini";
  file.make(path);
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);

  const ChildResult child = RunInChild(
      [&] {
        std::unique_ptr<OsServices> os = CreateNativeOs();
        std::string names;
        for (const std::string& name : os->profiles.ProfileKeyNames("Settings", path.c_str())) names += name + ",";
        char listing[64] = {};
        const uint32_t listed =
            os->profiles.GetPrivateProfileSectionA("Settings", listing, sizeof listing, path.c_str());
        std::string bytes;
        const bool whole = os->files.ReadFileBytes(Text(path.begin(), path.end()), bytes);
        return names + "|" + std::string(listing, std::strlen(listing)) + "|" + (listed > 0 ? "listed" : "none") + "|" +
               (whole ? std::to_string(bytes.size()) : "unread");
      },
      file.needsMemoryBound);
  ASSERT_TRUE(child.finished) << "the reads hung or ran out of memory; standard error: " << child.errors;

  if (file.message == nullptr) {
    EXPECT_EQ(child.output, "Left,|Left=5|listed|" + std::to_string(before.st_size));
    return;
  }
  EXPECT_EQ(child.output, "||none|unread") << "read as if it held settings";
  EXPECT_EQ(Occurrences(child.errors, path + " " + file.message), 1u) << child.errors;
  EXPECT_EQ(Occurrences(child.errors, "not read"), 1u) << child.errors;
}

void SparseFile(const std::string& path, off_t size) {
  { std::ofstream(path, std::ios::binary) << kPlacement; }
  ASSERT_EQ(truncate(path.c_str(), size), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, HostileSettingsFile,
    ::testing::Values(
        HostileFile{"Fifo", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
                    "is not a regular file", false},
        HostileFile{"LinkToDevZero", [](const std::string& path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); },
                    "is not a regular file", true},
        HostileFile{"Folder", [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); },
                    "is not a regular file", false},
        HostileFile{"BeyondTheLimit",
                    [](const std::string& path) { SparseFile(path, linux_backend::kProfileFileLimit + 1); },
                    "is larger than 64 MiB", false},
        HostileFile{"AtTheLimit", [](const std::string& path) { SparseFile(path, linux_backend::kProfileFileLimit); },
                    nullptr, false},
        HostileFile{"LinkToARegularFile",
                    [](const std::string& path) {
                      { std::ofstream(path + ".real", std::ios::binary) << kPlacement; }
                      ASSERT_EQ(symlink((path + ".real").c_str(), path.c_str()), 0);
                    },
                    nullptr, false}),
    [](const ::testing::TestParamInfo<HostileFile>& info) { return info.param.name; });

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
  const uint32_t copied =
      os.profiles.GetPrivateProfileStringA("Settings", "Left", "none", buffer, sizeof buffer, path.c_str());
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
  const auto settledAt =
      std::chrono::steady_clock::now() + std::chrono::seconds(linux_backend::ProfileCache::kSettleSeconds + 1);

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
  EXPECT_NE(os->profiles.WritePrivateProfileStringA("Settings", "Left", "3", settled[0].c_str()), 0);
  EXPECT_EQ(ReadLeft(*os, settled[0]), "3");
}

// --- A file of many sections -----------------------------------------------------------------

// A figure of /proc/self/status in bytes ("VmRSS", "VmHWM").
long long StatusBytes(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(name) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::atoll(line.c_str() + prefix.size()) * 1024;
  }
  return -1;
}

// The memory a settings file takes grows with its size, not with its count of sections: 400 000
// sections of one key (a file of 5.9 MB) read as start-up reads them (a key, a batch, the key
// names and listing of a section) and written take at most four times the file's size at their
// peak, measured in a child of its own. (bench_settings_sections prints the figures and times.)
TEST(ProfileMemoryTest, AFileOfManySectionsTakesAFewTimesItsSize) {
  if (kAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer's shadow and quarantine make the resident size no measure of the reader's "
                    "memory; the plain Linux build runs this case";
  }
  ScopedEnvironment noDisplay{"DISPLAY", std::nullopt};
  TempFolder folder;
  const std::string path = folder / "Settings.ini";
  std::string text = "[Settings]\r\nLeft=5\r\n[Actions]\r\nUp=key Up\r\n";
  for (int i = 0; i < 400000; ++i) text += "[" + std::to_string(i) + "]\r\nk=1\r\n";
  WriteFile(path, text);

  const ChildResult child = RunInChild(
      [&] {
        std::unique_ptr<OsServices> os = CreateNativeOs();
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak so far forgotten
        const long long before = StatusBytes("VmRSS");
        std::string results = ReadLeft(*os, path);
        results += "," + os->profiles.ReadProfileStrings("399999", {"k", "j"}, "d", 255, path.c_str()).at(0);
        results += "," + os->profiles.ProfileKeyNames("Actions", path.c_str()).at(0);
        char listing[64] = {};
        os->profiles.GetPrivateProfileSectionA("200000", listing, sizeof listing, path.c_str());
        results += std::string(",") + listing;
        results += "," + std::to_string(os->profiles.WritePrivateProfileStringA("Settings", "Left", "6", path.c_str()));
        return results + "|" + std::to_string(StatusBytes("VmHWM") - before);
      },
      false);
  ASSERT_TRUE(child.finished) << child.errors;
  const size_t bar = child.output.find('|');
  ASSERT_NE(bar, std::string::npos) << child.output;
  EXPECT_EQ(child.output.substr(0, bar), "5,1,Up,k=1,1");
  const double peak = std::atof(child.output.c_str() + bar + 1);
  EXPECT_LE(peak, 4.0 * static_cast<double>(text.size()))
      << "a file of " << text.size() << " bytes took " << peak / 1e6 << " MB";
  EXPECT_EQ(FileBytes(path).substr(0, 20), "[Settings]\r\nLeft=6\r\n");
}

// --- A rewrite killed at any moment ---------------------------------------------------------

TEST(ProfileRewriteTest, KilledRewritesLeaveNoTemporaryFilesAndAWholeFile) {
  ScopedEnvironment noDisplay{"DISPLAY", std::nullopt};
  TempFolder folder;
  const std::string path = folder / "Settings.ini";
  // Codes enough that a rewrite takes a while, so that kills land inside it.
  std::string codes = "[Codes]\r\nMax=4000\r\n";
  for (int i = 0; i <= 4000; ++i) codes += std::to_string(i) + "=000101110110101100011011110;Button\r\n";
  WriteFile(path, "[Settings]\r\nLeft=0\r\n" + codes);

  std::mt19937 random(7);
  const int kCycles = 300;
  size_t mostLeft = 0;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    const pid_t pid = fork();
    if (pid == 0) {
      std::unique_ptr<OsServices> os = CreateNativeOs();
      for (int i = 1;; ++i)
        os->profiles.WritePrivateProfileStringA("Settings", "Left", std::to_string(i).c_str(), path.c_str());
    }
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    const std::vector<std::string> names = FolderNames(folder.path());
    mostLeft = std::max(mostLeft, names.size() - 1);
    // Whatever moment the kill hit, the file is one whole version.
    const std::string bytes = FileBytes(path);
    ASSERT_EQ(bytes.substr(0, 17), "[Settings]\r\nLeft=") << "cycle " << cycle;
    ASSERT_EQ(bytes.substr(bytes.size() - codes.size()), codes) << "cycle " << cycle;
  }
  EXPECT_LE(mostLeft, 1u) << "temporary files piled up";
  // The next write takes what the last kill left.
  std::unique_ptr<OsServices> os = CreateNativeOs();
  EXPECT_NE(os->profiles.WritePrivateProfileStringA("Settings", "Left", "-1", path.c_str()), 0);
  EXPECT_EQ(FolderNames(folder.path()), std::vector<std::string>{"Settings.ini"});
}

}  // namespace
}  // namespace irdesk
