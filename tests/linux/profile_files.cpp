// The settings file on Linux as the world may hand it over: what is not a regular file, or is
// too large, is neither read nor replaced (and the read does not hang or run out of memory); a
// change of the file is always seen, although its parsed contents are kept between reads; and a
// rewrite killed at any moment leaves no temporary files piling up.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "gtest/gtest.h"
#include "linux_test_support.h"
#include "platform/common/private_profile.h"
#include "platform/linux/linux_profile_files.h"
#include "platform/linux/profile_file.h"
#include "platform/os.h"
#include "tests/support/file_bytes.h"
#include "tests/support/folder_names.h"
#include "tests/support/process_memory.h"

namespace irdesk {
namespace {

using test_support::FileBytes;
using test_support::FolderNames;
using test_support::StatusBytes;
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

// The per-user folder, where the writers keep their lock files, in a folder of the test's own.
struct PrivateRuntime {
  TempFolder folder;
  ScopedEnvironment variable{"XDG_RUNTIME_DIR", folder.path()};
};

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
  PrivateRuntime runtime_;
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
  PrivateRuntime runtime;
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

// --- Batches of reads ------------------------------------------------------------------------

std::string ReadLeft(ProfileFiles& files, const std::string& path) {
  char buffer[16] = {};
  const uint32_t copied =
      files.GetPrivateProfileStringA("Settings", "Left", "none", buffer, sizeof buffer, path.c_str());
  return std::string(buffer, copied);
}

// A batch of many reads of a file just written (whose time stamps could not show a further
// change yet) reads and parses it once: key by key, the listings, a table's read; a write in the
// batch makes one more reading, which the reads after it see.
TEST(ProfileBatchTest, ManyReadsOfAJustWrittenFileReadItOnce) {
  PrivateRuntime runtime;  // the writers' lock file
  TempFolder folder;
  const std::string path = folder / "Settings.ini";
  constexpr int kKeys = 2000;
  std::string text = "[Settings]\r\nLeft=1\r\n[Codes]\r\n";
  std::vector<std::string> keys;
  for (int i = 0; i < kKeys; ++i) {
    keys.push_back(std::to_string(i));
    text += keys.back() + "=v" + keys.back() + "\r\n";
  }
  WriteFile(path, text);
  linux_backend::LinuxProfileFiles files;
  files.BeginReadBatch();
  files.BeginReadBatch();  // a nested pair is part of the same batch
  for (int i = 0; i < kKeys; ++i) {
    char buffer[32] = {};
    const uint32_t copied =
        files.GetPrivateProfileStringA("Codes", keys[i].c_str(), "", buffer, sizeof buffer, path.c_str());
    ASSERT_EQ(std::string(buffer, copied), "v" + keys[i]);
  }
  files.EndReadBatch();
  EXPECT_EQ(files.ProfileKeyNames("Codes", path.c_str()).size(), static_cast<size_t>(kKeys));
  EXPECT_EQ(files.ProfileSectionNames(path.c_str(), ""), (std::vector<std::string>{"Settings", "Codes"}));
  EXPECT_EQ(files.ReadProfileStrings("Codes", keys, "", 255, path.c_str()).back(), "v1999");
  EXPECT_EQ(files.Readings(), 1u);
  EXPECT_EQ(files.Parses(), 1u);

  ASSERT_NE(files.WritePrivateProfileStringA("Settings", "Left", "2", path.c_str()), 0);
  EXPECT_EQ(ReadLeft(files, path), "2");
  EXPECT_EQ(ReadLeft(files, path), "2");
  files.EndReadBatch();
  EXPECT_EQ(files.Readings(), 2u);
  EXPECT_EQ(files.Parses(), 2u);
}

// The placement's four keys written as one batch replace the file once (one file moved into its
// folder, where the same writes one by one move four), leaving what those writes leave.
TEST(ProfileWriteBatchTest, FourKeysReplaceTheFileOnceAsTheWritesInTurn) {
  PrivateRuntime runtime;  // the writers' lock file
  TempFolder folder;
  const std::string text = "[Settings]\n; kept\nLeft=1\n\n[Codes]\nMax=0\n";
  const std::vector<std::pair<std::string, std::string>> placement = {
      {"Left", "-15"}, {"Top", "30"}, {"Height", "7200"}, {"Width", "9600"}};
  std::optional<std::string> inTurn = text;
  for (const auto& [key, value] : placement) {
    inTurn = ProfileWriteString(inTurn, "Settings", key.c_str(), value.c_str());
  }
  // Files moved into the folder while write runs.
  const auto replacements = [&](const std::string& path, const std::function<void()>& write) {
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    // The temporary file's creation comes between two moves, so that the queue does not merge them.
    EXPECT_GE(inotify_add_watch(watch, folder.path().c_str(), IN_CREATE | IN_MOVED_TO), 0);
    write();
    int moved = 0;
    alignas(inotify_event) char events[4096];
    ssize_t got;
    while ((got = read(watch, events, sizeof events)) > 0) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if ((event->mask & IN_MOVED_TO) != 0 && event->len > 0 && path.size() >= std::strlen(event->name) &&
            path.compare(path.size() - std::strlen(event->name), std::string::npos, event->name) == 0) {
          ++moved;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    close(watch);
    return moved;
  };

  linux_backend::LinuxProfileFiles files;
  const std::string batched = folder / "batched.ini";
  const std::string single = folder / "single.ini";
  WriteFile(batched, text);
  WriteFile(single, text);
  EXPECT_EQ(
      replacements(batched, [&] { EXPECT_NE(files.WriteProfileStrings("Settings", placement, batched.c_str()), 0); }),
      1);
  EXPECT_EQ(
      replacements(single,
                   [&] {
                     for (const auto& [key, value] : placement) {
                       EXPECT_NE(
                           files.WritePrivateProfileStringA("Settings", key.c_str(), value.c_str(), single.c_str()), 0);
                     }
                   }),
      4);
  EXPECT_EQ(FileBytes(batched), *inTurn);
  EXPECT_EQ(FileBytes(single), *inTurn);
}

// A change that another writer makes between two batches, within the same second and keeping
// what it can of the file's stat, is seen by the next batch.
TEST(ProfileBatchTest, AChangeBetweenTwoBatchesIsSeenByTheNext) {
  TempFolder folder;
  linux_backend::LinuxProfileFiles files;
  for (const Change& change : kChanges) {
    SCOPED_TRACE(change.name);
    const std::string path = folder / (std::string(change.name) + ".ini");
    WriteFile(path, "[Settings]\r\nLeft=1\r\n");
    files.BeginReadBatch();
    EXPECT_EQ(ReadLeft(files, path), "1");
    EXPECT_EQ(ReadLeft(files, path), "1");
    files.EndReadBatch();
    change.apply(path);
    files.BeginReadBatch();
    EXPECT_EQ(ReadLeft(files, path), "2");
    files.EndReadBatch();
  }
}

// --- Links that writes follow ----------------------------------------------------------------

constexpr uid_t kNobody = 65534;

struct LinkCase {
  const char* name;
  // Makes the link "Settings.ini" in shared (a folder every user may write) and what it leads to
  // in home (a folder of this user's own, with this user's file ".bashrc").
  std::function<void(const std::string& link, const std::string& shared, const std::string& home)> make;
  const char* read;     // what a read of Left gives
  const char* written;  // the file of home that the writes change; null: they change nothing
  const char* message;  // what standard error says after the link's name (SHARED and HOME for the folders)
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

void Link(const std::string& target, const std::string& link, uid_t owner) {
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
  ASSERT_EQ(lchown(link.c_str(), owner, owner), 0) << link;
}

class SettingsLink : public ::testing::TestWithParam<LinkCase> {
 protected:
  ScopedEnvironment noDisplay_{"DISPLAY", std::nullopt};
  PrivateRuntime runtime_;
  TempFolder folder_;
};

// A link as the settings file is read as before, wherever it leads, but written through only
// when every link on the way is this user's (or root's) and the file it leads to is this user's
// own: so another user who may write in the settings folder cannot make the writes replace a
// file of this user's elsewhere (as root, say, its .bashrc). A refused write changes nothing and
// standard error says why, once. The writes of a link of one's own go to the file it leads to,
// the link staying a link.
TEST_P(SettingsLink, IsWrittenThroughOnlyWhenItAndItsFileAreThisUsers) {
  const LinkCase& c = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "links and files of another user need root to be made";
  const std::string shared = folder_ / "shared";
  const std::string home = folder_ / "home";
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((home + "/dotfiles").c_str(), 0700), 0);
  const std::string bashrc = home + "/.bashrc";
  WriteFile(bashrc, kPlacement);
  ASSERT_EQ(chmod(bashrc.c_str(), 0640), 0);
  const std::string link = shared + "/Settings.ini";
  c.make(link, shared, home);
  if (HasFatalFailure()) return;
  const std::vector<std::string> sharedBefore = FolderNames(shared);
  const std::vector<std::string> homeBefore = FolderNames(home);
  const std::vector<std::string> files = {bashrc, home + "/dotfiles/irdesk.ini", home + "/dotfiles/missing.ini",
                                          home + "/other.ini"};
  std::vector<std::optional<std::string>> before;
  for (const std::string& file : files) {
    before.push_back(access(file.c_str(), F_OK) == 0 ? std::optional<std::string>(FileBytes(file)) : std::nullopt);
  }

  const ChildResult child = RunInChild(
      [&] {
        std::unique_ptr<OsServices> os = CreateNativeOs();
        const std::string left = ReadLeft(*os, link);
        int32_t written = os->profiles.WritePrivateProfileStringA("Settings", "Left", "7", link.c_str());
        if (os->profiles.WritePrivateProfileStringA("Settings", "Top", "8", link.c_str()) != written) written = -1;
        return left + "|" + std::to_string(written);
      },
      false);
  ASSERT_TRUE(child.finished) << child.errors;

  struct stat info {};
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link was replaced";
  EXPECT_EQ(FolderNames(shared), sharedBefore) << "a file was left beside the link";
  for (size_t i = 0; i < files.size(); ++i) {
    const bool changes = c.written != nullptr && files[i] == home + "/" + c.written;
    if (!changes) {
      EXPECT_EQ(access(files[i].c_str(), F_OK) == 0 ? std::optional<std::string>(FileBytes(files[i])) : std::nullopt,
                before[i])
          << files[i] << " was written";
    }
  }
  if (c.written == nullptr) {
    EXPECT_EQ(child.output, c.read + std::string("|0")) << "the writes did not fail";
    EXPECT_EQ(FolderNames(home), homeBefore) << "a file was made where the link leads";
    std::string message = link + " " + c.message;
    for (const auto& [name, value] : {std::pair<std::string, std::string>{"SHARED", shared}, {"HOME", home}}) {
      if (message.find(name) != std::string::npos) message.replace(message.find(name), name.size(), value);
    }
    EXPECT_EQ(Occurrences(child.errors, message + "; it is not written"), 1u) << child.errors;
    EXPECT_EQ(Occurrences(child.errors, "\n"), 1u) << "said once: " << child.errors;
    return;
  }
  EXPECT_EQ(child.output, c.read + std::string("|1"));
  const std::string target = home + "/" + c.written;
  EXPECT_EQ(FileBytes(target), "[Settings]\r\nLeft=7\r\nTop=8\r\n");
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u) << "the mode of the file changed";
  EXPECT_EQ(FolderNames(home), homeBefore) << "a temporary file was left";
  EXPECT_EQ(child.errors, "");
}

const LinkCase kLinkCases[] = {
    // What the attack did: another user's link in a folder that every user may write, to a
    // file of this user's.
    LinkCase{"AnotherUsersLinkToThisUsersFile",
             [](const std::string& link, const std::string&, const std::string& home) {
               Link(home + "/.bashrc", link, kNobody);
             },
             "5", nullptr, "is a symbolic link of another user"},
    LinkCase{"ThisUsersLinkThroughAnotherUsersLink",
             [](const std::string& link, const std::string& shared, const std::string& home) {
               Link(home + "/.bashrc", shared + "/hop", kNobody);
               Link("hop", link, geteuid());
             },
             "5", nullptr, "leads through SHARED/hop, a symbolic link of another user"},
    LinkCase{"ThisUsersLinkToAnotherUsersFile",
             [](const std::string& link, const std::string&, const std::string& home) {
               WriteFile(home + "/other.ini", kPlacement);
               ASSERT_EQ(chown((home + "/other.ini").c_str(), kNobody, kNobody), 0);
               Link(home + "/other.ini", link, geteuid());
             },
             "5", nullptr, "is a symbolic link to HOME/other.ini, a file of another user"},
    LinkCase{"ThisUsersLinkToNoFile",
             [](const std::string& link, const std::string&, const std::string& home) {
               Link(home + "/dotfiles/missing.ini", link, geteuid());
             },
             "none", nullptr, "is a symbolic link to HOME/dotfiles/missing.ini, which does not exist"},
    // A user's own links into their dotfiles: absolute, and a chain of relative ones.
    LinkCase{"ThisUsersLinkIntoTheDotfiles",
             [](const std::string& link, const std::string&, const std::string& home) {
               WriteFile(home + "/dotfiles/irdesk.ini", kPlacement);
               ASSERT_EQ(chmod((home + "/dotfiles/irdesk.ini").c_str(), 0640), 0);
               Link(home + "/dotfiles/irdesk.ini", link, geteuid());
             },
             "5", "dotfiles/irdesk.ini", nullptr},
    LinkCase{"ThisUsersRelativeLinksIntoTheDotfiles",
             [](const std::string& link, const std::string&, const std::string& home) {
               WriteFile(home + "/dotfiles/irdesk.ini", kPlacement);
               ASSERT_EQ(chmod((home + "/dotfiles/irdesk.ini").c_str(), 0640), 0);
               Link("dotfiles/irdesk.ini", home + "/irdesk.ini", geteuid());
               Link("../home/irdesk.ini", link, geteuid());
             },
             "5", "dotfiles/irdesk.ini", nullptr}};

INSTANTIATE_TEST_SUITE_P(Settings, SettingsLink, ::testing::ValuesIn(kLinkCases),
                         [](const ::testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

// --- Writers taking turns ---------------------------------------------------------------------

// Holds flock on folder as the user nobody, in a child, until the returned descriptor is closed
// (then the child ends; waitpid it). -1 when it could not be taken.
pid_t HoldFolderLockAsNobody(const std::string& folder, int& release) {
  int ready[2];
  int hold[2];
  if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(hold, O_CLOEXEC) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    close(hold[1]);
    char done = 0;
    const bool held = setgid(kNobody) == 0 && setuid(kNobody) == 0 && [&] {
      const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
      return fd >= 0 && flock(fd, LOCK_EX) == 0;
    }();
    done = held ? 'y' : 'n';
    ssize_t ignored = write(ready[1], &done, 1);
    (void)ignored;
    ignored = read(hold[0], &done, 1);  // until the parent closes its end
    _exit(0);
  }
  close(ready[1]);
  close(hold[0]);
  char answer = 0;
  const bool held = read(ready[0], &answer, 1) == 1 && answer == 'y';
  close(ready[0]);
  release = hold[1];
  return held ? pid : -1;
}

// A settings folder that others may read (a portable copy's or a build folder, mode 0755): a user
// who holds a lock on the folder holds up none of this user's writes, which take turns by a lock
// file of this user's own.
TEST(ProfileWriterTurnTest, AnotherUsersLockOnTheFolderHoldsUpNoWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's process needs root to be started";
  ScopedEnvironment noDisplay{"DISPLAY", std::nullopt};
  PrivateRuntime runtime;
  TempFolder base;
  ASSERT_EQ(chmod(base.path().c_str(), 0755), 0);
  const std::string folder = base / "portable";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string path = folder + "/Settings.ini";
  WriteFile(path, kPlacement);

  int release = -1;
  const pid_t holder = HoldFolderLockAsNobody(folder, release);
  ASSERT_GT(holder, 0) << "the user nobody could not lock the folder";
  const int probe = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_NE(flock(probe, LOCK_EX | LOCK_NB), 0) << "the folder's lock is not held";
  close(probe);

  std::unique_ptr<OsServices> os = CreateNativeOs();
  EXPECT_NE(os->profiles.WritePrivateProfileStringA("Settings", "Left", "7", path.c_str()), 0);
  EXPECT_NE(os->profiles.WritePrivateProfileStringA("Codes", "Max", "1", (folder + "/new.ini").c_str()), 0);
  close(release);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(FileBytes(path), "[Settings]\r\nLeft=7\r\n");
  EXPECT_EQ(FileBytes(folder + "/new.ini"), "[Codes]\r\nMax=1\r\n");
  EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"Settings.ini", "new.ini"}));
}

// Writers of this user never interleave their rewrites of a file: three processes writing the
// same file as fast as they can each see every write succeed, and the file is whole at the end,
// with no temporary file left; with a per-user folder and without one (then the folder's own
// lock serves, and standard error says so once).
TEST(ProfileWriterTurnTest, WritersOfThisUserTakeTurns) {
  ScopedEnvironment noDisplay{"DISPLAY", std::nullopt};
  for (const bool perUserFolder : {true, false}) {
    SCOPED_TRACE(perUserFolder ? "with a per-user folder" : "without one");
    PrivateRuntime runtime;
    TempFolder elsewhere;
    if (!perUserFolder) {
      for (const char* suffix : {"", "-1", "-2", "-3", "-4"}) {
        ASSERT_EQ(symlink(elsewhere.path().c_str(), (runtime.folder / (std::string("irdesk") + suffix)).c_str()), 0);
      }
    }
    TempFolder folder;
    const std::string path = folder / "Settings.ini";
    std::string codes = "[Codes]\r\nMax=2000\r\n";
    for (int i = 0; i <= 2000; ++i) codes += std::to_string(i) + "=000101110110101100011011110;Button\r\n";
    WriteFile(path, "[Settings]\r\nLeft=0\r\n" + codes);

    // Three writers at once, each in a process of its own: its failed writes as its exit code.
    std::vector<std::pair<pid_t, int>> writers;  // and the read end of its standard error
    for (int w = 0; w < 3; ++w) {
      int err[2];
      ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
      const pid_t pid = fork();
      if (pid == 0) {
        dup2(err[1], STDERR_FILENO);
        alarm(20);
        std::unique_ptr<OsServices> os = CreateNativeOs();
        int failed = 0;
        for (int i = 1; i <= 60; ++i) {
          const std::string value = std::to_string(w) + "-" + std::to_string(i);
          failed += os->profiles.WritePrivateProfileStringA("Settings", "Left", value.c_str(), path.c_str()) == 0;
        }
        _exit(std::min(failed, 100));
      }
      close(err[1]);
      ASSERT_GT(pid, 0);
      writers.emplace_back(pid, err[0]);
    }
    for (const auto& [pid, err] : writers) {
      const std::string errors = ReadAll(err);
      close(err);
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFEXITED(status)) << errors;
      EXPECT_EQ(WEXITSTATUS(status), 0) << "writes failed; standard error: " << errors;
      if (perUserFolder) {
        EXPECT_EQ(Occurrences(errors, "lock"), 0u) << errors;
      } else {
        EXPECT_EQ(Occurrences(errors, "take turns by a lock on the settings folder"), 1u) << errors;
      }
    }
    const std::string bytes = FileBytes(path);
    EXPECT_EQ(bytes.substr(0, 17), "[Settings]\r\nLeft=");
    ASSERT_GE(bytes.size(), codes.size());
    EXPECT_EQ(bytes.substr(bytes.size() - codes.size()), codes);
    EXPECT_EQ(FolderNames(folder.path()), std::vector<std::string>{"Settings.ini"}) << "a temporary file was left";
    EXPECT_TRUE(FolderNames(elsewhere.path()).empty()) << "a lock file went through a link";
  }
}

// --- A file of many sections -----------------------------------------------------------------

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
  PrivateRuntime runtime;
  TempFolder folder;
  const std::string path = folder / "Settings.ini";
  std::string text = "[Settings]\r\nLeft=5\r\n[Actions]\r\nUp=key Up\r\n";
  for (int i = 0; i < 400000; ++i) {
    // Appended piece by piece: g++ 12 at -O3 takes "[" + to_string for an overlapping copy.
    text += '[';
    text += std::to_string(i);
    text += "]\r\nk=1\r\n";
  }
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
  PrivateRuntime runtime;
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
