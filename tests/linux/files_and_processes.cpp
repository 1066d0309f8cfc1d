// The Linux backend's files and processes: the private-profile file and its atomic rewrite, the
// per-user instance lock (across processes), started programs (no shell, no zombies), and the
// headless log on standard output; the folders a settings file may lie in.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "gtest/gtest.h"
#include "linux_test_support.h"
#include "platform/linux/process_start.h"
#include "platform/os.h"
#include "tests/support/file_bytes.h"
#include "tests/support/folder_names.h"

namespace irdesk {
namespace {

using testing::ScopedEnvironment;
using testing::TempFolder;

using test_support::FileBytes;
using test_support::FolderNames;

// A path as the system's text (bytes through Windows-1252, as the backend names files).
Text Cp(const std::string& path) {
  Text text;
  // The loop variable is unsigned so that a byte above 0x7F keeps its value: 0xE9 becomes 0x00E9,
  // where a signed char would be sign-extended to 0xFFE9.
  for (unsigned char c : path) text.push_back(c);
  return text;
}

// The order of the members matters. The two variables are set before CreateNativeOs runs, so the
// backend starts without a display and with the temporary per-user folder. Destruction goes in
// reverse, so os_ ends while both variables still hold.
class LinuxFilesTest : public ::testing::Test {
 protected:
  ScopedEnvironment noDisplay_{"DISPLAY", std::nullopt};
  TempFolder runtime_;  // the per-user folder, which holds the writers' lock files
  ScopedEnvironment runtimeVariable_{"XDG_RUNTIME_DIR", runtime_.path()};
  std::unique_ptr<OsServices> os_ = CreateNativeOs();
  TempFolder folder_;
};

TEST_F(LinuxFilesTest, ProfileWriteCreatesTheFileAndReadsBack) {
  const std::string file = folder_ / "Settings.ini";
  char buffer[32];
  // There is no file yet, so the default is copied. The result counts characters without the
  // terminating null: 4 for "none", and 3 for "120" below.
  EXPECT_EQ(os_->profiles.GetPrivateProfileStringA("Settings", "Left", "none", buffer, sizeof buffer, file.c_str()),
            4u);
  EXPECT_STREQ(buffer, "none");

  // A fixed mask makes the expected mode independent of the caller's: 0666 without 022 is 0644.
  // The mask belongs to the whole process, so it is put back right after the write.
  mode_t oldMask = umask(022);
  EXPECT_NE(os_->profiles.WritePrivateProfileStringA("Settings", "Left", "120", file.c_str()), 0);
  umask(oldMask);
  EXPECT_EQ(FileBytes(file), "[Settings]\r\nLeft=120\r\n");
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  // Section and key are asked for in another case than they were written in, so the lookup has to
  // ignore case.
  EXPECT_EQ(os_->profiles.GetPrivateProfileStringA("settings", "LEFT", "", buffer, sizeof buffer, file.c_str()), 3u);
  EXPECT_STREQ(buffer, "120");
  EXPECT_EQ(FolderNames(folder_.path()), std::vector<std::string>{"Settings.ini"}) << "a temporary file was left";
}

TEST_F(LinuxFilesTest, ProfileRewriteKeepsModeAndLinkAndOtherLines) {
  const std::string target = folder_ / "real.ini";
  const std::string link = folder_ / "Settings.ini";
  { std::ofstream(target, std::ios::binary) << "; comment\r\n[Codes]\r\nMax=2\r\n[Settings]\r\nTop=5\r\n"; }
  // A new file under a mask of 022 would get 0644, so finding 0640 afterwards shows that the
  // rewrite carried the old mode over.
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  // The link's text is relative, so it has to be resolved from the link's own folder and not from
  // the current folder of the process.
  ASSERT_EQ(symlink("real.ini", link.c_str()), 0);

  EXPECT_NE(os_->profiles.WritePrivateProfileStringA("Settings", "Top", "900", link.c_str()), 0);
  EXPECT_EQ(FileBytes(target), "; comment\r\n[Codes]\r\nMax=2\r\n[Settings]\r\nTop=900\r\n");
  struct stat info {};
  // lstat looks at the link itself, while the stat below follows it to the target whose mode must
  // have survived.
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link was replaced by a file";
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(FolderNames(folder_.path()).size(), 2u) << "a temporary file was left";
}

TEST_F(LinuxFilesTest, ProfileWriteThatChangesNothingLeavesTheFileAndAFailedOneReportsIt) {
  const std::string file = folder_ / "Settings.ini";
  { std::ofstream(file, std::ios::binary) << "[Settings]\r\nLeft=1\r\n"; }
  struct stat before {
  }, after{};
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  EXPECT_NE(os_->profiles.WritePrivateProfileStringA("Settings", "Left", "1", file.c_str()), 0);
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  // A rewrite by rename puts a new inode at the path, so an equal inode means the file was not
  // replaced. The call still reports success, since the value is already as asked.
  EXPECT_EQ(before.st_ino, after.st_ino);

  const std::string missingFolder = folder_ / "no-such-folder/Settings.ini";
  // The writer does not create missing folders; it returns 0, as it does for a null file name.
  EXPECT_EQ(os_->profiles.WritePrivateProfileStringA("Settings", "Left", "1", missingFolder.c_str()), 0);
  EXPECT_EQ(os_->profiles.WritePrivateProfileStringA("Settings", "Left", "1", nullptr), 0);
}

TEST_F(LinuxFilesTest, ProfileWriteLeavesAFileItCannotReadAlone) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file, so an unreadable file cannot be made";
  const std::string file = folder_ / "Settings.ini";
  const std::string text = "[Codes]\r\nMax=1\r\n0=0101;Up\r\n";
  { std::ofstream(file, std::ios::binary) << text; }
  // Mode 0200 lets the owner write but not read. A writer that took the failed read for an empty
  // file would replace the [Codes] lines with its own section alone, so it has to give up instead.
  ASSERT_EQ(chmod(file.c_str(), 0200), 0);
  EXPECT_EQ(os_->profiles.WritePrivateProfileStringA("Settings", "Left", "1", file.c_str()), 0);
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  EXPECT_EQ(FileBytes(file), text) << "the file was rebuilt from nothing";
}

TEST_F(LinuxFilesTest, ProgramFolderHoldsTheTestProgram) {
  std::string folder;
  ASSERT_TRUE(os_->text.ToAnsi(os_->folders.ProgramFolder(), folder));
  EXPECT_EQ(os_->folders.PathSeparator(), u'/');
  struct stat info {};
  // The folder is recognised by this test's own executable, so the name here must follow the name
  // the program is built under.
  EXPECT_EQ(stat((folder + "/linux_files_and_processes").c_str(), &info), 0) << folder;
}

TEST_F(LinuxFilesTest, TheUserConfigFolderFollowsXdgConfigHomeThenHome) {
  struct Case {
    std::optional<std::string> config, home;
    Text expected;
  };
  const std::vector<Case> cases = {
      {"/cfg/x", "/home/ann", u"/cfg/x"},
      {"relative/cfg", "/home/ann", u"/home/ann/.config"},  // not absolute: not taken
      {"", "/home/ann/", u"/home/ann/.config"},
      {std::nullopt, "/home/ann", u"/home/ann/.config"},
      {std::nullopt, "home", u""},
      {std::nullopt, std::nullopt, u""},
  };
  for (const Case& c : cases) {
    // The backend was created in the fixture, before these variables were set, so UserConfigFolder
    // has to read the environment at each call. Both variables return to their former state at the
    // end of each round.
    ScopedEnvironment config("XDG_CONFIG_HOME", c.config);
    ScopedEnvironment home("HOME", c.home);
    EXPECT_EQ(os_->folders.UserConfigFolder(), c.expected)
        << c.config.value_or("(unset)") << " " << c.home.value_or("(unset)");
  }
}

TEST_F(LinuxFilesTest, AFileCanBeKeptWhereItIsOrWhereItsFolderTakesIt) {
  const std::string file = folder_ / "Settings.ini";
  EXPECT_TRUE(os_->folders.FileExistsOrCanBeCreated(Cp(file))) << "a folder of the user's own";
  EXPECT_FALSE(os_->folders.FileExistsOrCanBeCreated(Cp(folder_ / "missing/Settings.ini")));
  EXPECT_FALSE(os_->folders.FileExistsOrCanBeCreated(u"Settings.ini")) << "no folder part";
  if (geteuid() == 0) GTEST_SKIP() << "root writes in every folder, so a read-only one cannot be made";
  ASSERT_EQ(chmod(folder_.path().c_str(), 0500), 0);
  // This also shows that the first call above left no file behind: with one in place the answer
  // would be true, as it is further down.
  EXPECT_FALSE(os_->folders.FileExistsOrCanBeCreated(Cp(file))) << "an installed program's folder";
  ASSERT_EQ(chmod(folder_.path().c_str(), 0700), 0);
  { std::ofstream(file) << "[Codes]\n"; }
  // Without write permission on the folder nothing can be created in it, so the true answer below
  // rests on the existing file alone.
  ASSERT_EQ(chmod(folder_.path().c_str(), 0500), 0);
  EXPECT_TRUE(os_->folders.FileExistsOrCanBeCreated(Cp(file))) << "a portable copy's file";
  // Entries can be removed from a folder only with write permission on it, so it is given back
  // before the fixture's folder is cleaned up.
  ASSERT_EQ(chmod(folder_.path().c_str(), 0700), 0);
}

TEST_F(LinuxFilesTest, CreateFolderMakesEveryMissingFolderForTheUserAlone) {
  const std::string nested = folder_ / "config/irdesk";
  mode_t oldMask = umask(0);  // a mask that would leave the folders open to everyone
  EXPECT_TRUE(os_->folders.CreateFolder(Cp(nested)));
  umask(oldMask);
  // Both levels are checked, because a folder made on the way to the last one could easily get a
  // wider mode than the last.
  for (const std::string& made : {folder_ / "config", nested}) {
    struct stat info {};
    ASSERT_EQ(stat(made.c_str(), &info), 0) << made;
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u) << made;
  }
  EXPECT_TRUE(os_->folders.CreateFolder(Cp(nested))) << "one that is there already";
  { std::ofstream(folder_ / "file") << "x"; }
  // A regular file stands where a parent folder would have to be, so nothing can be made below it.
  // In the next call the path itself exists, but as a file, which does not count as a folder
  // already there.
  EXPECT_FALSE(os_->folders.CreateFolder(Cp(folder_ / "file/below")));
  EXPECT_FALSE(os_->folders.CreateFolder(Cp(folder_ / "file")));
}

TEST_F(LinuxFilesTest, AbsolutePathTakesARelativeOneFromTheCurrentFolder) {
  char current[PATH_MAX];
  ASSERT_NE(getcwd(current, sizeof current), nullptr);
  EXPECT_EQ(os_->folders.AbsolutePath(u"a/Settings.ini"), Cp(std::string(current) + "/a/Settings.ini"));
  EXPECT_EQ(os_->folders.AbsolutePath(u"/etc/x.ini"), u"/etc/x.ini");
}

// Runs body in a child process with its standard output and error captured.
struct ChildResult {
  // Stays -1 for a child that did not exit by itself, for example one ended by a signal, so it
  // cannot be confused with a code the body returned.
  int exitCode = -1;
  std::string out;
  std::string err;
};

// The body's return value becomes the child's exit status, which keeps only 8 bits, so bodies
// return small codes. A failed EXPECT inside the body would be recorded in the child's copy of the
// test state and be lost here; that is why bodies report by code.
ChildResult RunInChild(const std::function<int()>& body) {
  int out[2], err[2];
  // With O_CLOEXEC a program started by the body does not inherit these descriptors. The copies
  // dup2 makes at 1 and 2 do not carry the flag, so output still reaches the pipes through them.
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
  // Text still buffered at the fork would exist in both processes, and the child's flush would put
  // it into the captured output.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    int code = body();
    std::fflush(stdout);
    std::fflush(stderr);
    // _exit skips exit handlers and static destructors, which belong to the parent's test run. It
    // does not flush stdio either, hence the two flushes before it.
    _exit(code);
  }
  // As long as the parent holds a write end, its reads never see end of file, and the loop would
  // end only by the timeout of poll.
  close(out[1]);
  close(err[1]);
  ChildResult result;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  // Both pipes are served together: reading one to its end first could block a child that has
  // filled the other. The loop ends when both are at end of file, or when 10 seconds pass without
  // an event.
  while (open > 0 && poll(fds, 2, 10000) > 0) {
    for (pollfd& entry : fds) {
      // poll ignores an entry whose descriptor is -1. Any event leads to a read, not just POLLIN,
      // because a closed pipe may report only POLLHUP, and the read then returns 0.
      if (entry.fd < 0 || entry.revents == 0) continue;
      char chunk[4096];
      ssize_t got = read(entry.fd, chunk, sizeof chunk);
      if (got <= 0) {
        close(entry.fd);
        entry.fd = -1;
        --open;
        continue;
      }
      (entry.fd == out[0] ? result.out : result.err).append(chunk, static_cast<size_t>(got));
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(LinuxHeadlessTest, LogGoesToStandardOutputAsAppendedAndNothingElseDoes) {
  ChildResult child = RunInChild([] {
    unsetenv("DISPLAY");
    auto os = CreateNativeOs();
    int resizes = 0;
    MainWindowEvents events;
    // Counts how often the window asks for a layout; the body checks that two shows cause one
    // call.
    events.resize = [&] { ++resizes; };
    os->window.CreateMainWindow(6135, 13335, events);
    os->window.SetCaption(u"Baud: 4800");
    os->window.ShowMainWindow();
    os->window.ShowMainWindow();
    if (resizes != 1) return 2;  // the first show lays the window out, once
    os->window.AppendToLog(u"Up:0\r\n");
    os->window.AppendToLog(u"caf\u00e9 \u20ac\r");  // CR LF split over two appends
    os->window.AppendToLog(u"\nnot match '0101'\r\n");
    // Replaces the text that LogText returns without printing it, so the next append shows up
    // after it in LogText but directly after the '0101' line on standard output.
    os->window.SetLogText(u"set, not written\r\n");
    os->window.AppendToLog(u"last");
    if (os->window.LogText() != u"set, not written\r\nlast") return 3;
    os->window.MessageBox(u"Code 3 is broken\r\nsee the table", u"irdesk");
    // StartProcess does not wait for the program, so the body may return first. Its line is still
    // caught, because standard error reaches end of file only when the started program has closed
    // its copy too.
    if (!os->programs.StartProcess("sh -c \"echo started program\"", kSwShowNormal)) return 4;
    return 0;
  });
  EXPECT_EQ(child.exitCode, 0);
  // CR LF comes out as a single LF and the text as UTF-8: U+00E9 as C3 A9, U+20AC as E2 82 AC. The
  // CR at the end of one append and the LF at the start of the next make one line end.
  EXPECT_EQ(child.out, "Up:0\ncaf\xc3\xa9 \xe2\x82\xac\nnot match '0101'\nlast");
  EXPECT_NE(child.err.find("irdesk: Code 3 is broken\nsee the table\n"), std::string::npos) << child.err;
  EXPECT_NE(child.err.find("started program\n"), std::string::npos) << "a started program's output belongs on stderr";
}

TEST(LinuxInstanceTest, SecondProcessSeesTheFirstUntilItEnds) {
  TempFolder runtime;
  ScopedEnvironment env("XDG_RUNTIME_DIR", runtime.path());
  ScopedEnvironment noDisplay("DISPLAY", std::nullopt);
  // A byte on ready tells the parent that the claim has been made, and carries the answer. Nothing
  // is ever written to release: the child's read returns when the parent closes the write end.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t first = fork();
  if (first == 0) {
    // The child's own copy of the write end would keep its read below from ever seeing end of
    // file, and the parent would then hang in waitpid.
    close(release[1]);
    auto os = CreateNativeOs();
    // The question also makes the claim: the first backend to ask gets false and holds the
    // instance from then on.
    char byte = os->instance.AnotherInstanceRunning() ? 'y' : 'n';
    (void)!write(ready[1], &byte, 1);
    (void)!read(release[0], &byte, 1);  // holds the claim until the parent lets go
    // No destructor runs here, so the claim ends with the process itself, as it would after a
    // crash.
    _exit(0);
  }
  // With this copy closed, a child that dies before answering gives a read of 0 bytes, which fails
  // the check instead of blocking.
  close(ready[1]);
  close(release[0]);
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'n') << "the first instance saw another one";
  {
    auto os = CreateNativeOs();
    EXPECT_TRUE(os->instance.AnotherInstanceRunning());
  }
  close(release[1]);
  // The child has to be gone before the next backend asks, or its claim could still be seen.
  waitpid(first, nullptr, 0);

  auto os = CreateNativeOs();
  EXPECT_FALSE(os->instance.AnotherInstanceRunning());
  EXPECT_FALSE(os->instance.AnotherInstanceRunning()) << "the holder itself is no other instance";
  struct stat info {};
  ASSERT_EQ(stat((runtime.path() + "/irdesk").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  close(ready[0]);
}

// The instance lock lies in the per-user folder only when that is this user's own with mode 0700:
// an own folder open to others is made so, anything else in its place is passed over for the next
// candidate (said on standard error), and the guard keeps working there. Each row runs in a child,
// which claims the instance and then looks for another one as a second copy would.
TEST(LinuxInstanceTest, TheLockIsKeptOnlyInAPrivateFolderOfThisUser) {
  // The folder the symbolic links lead to. It is shared by the rows and must stay empty in all of
  // them.
  TempFolder elsewhere;
  struct Case {
    const char* what;
    std::function<void(const std::string& primary)> make;
    const char* folder;  // the candidate that holds the lock, null for none
    const char* said;    // on standard error
    bool needsRoot = false;
  };
  auto ownFolder = [](mode_t mode) {
    return [mode](const std::string& f) {
      ASSERT_EQ(mkdir(f.c_str(), 0700), 0);
      // The mode given to mkdir is cut by the process's mask, so 0777 could become 0755; chmod
      // sets it exactly.
      ASSERT_EQ(chmod(f.c_str(), mode), 0);
    };
  };
  auto link = [&](const std::string& f) { ASSERT_EQ(symlink(elsewhere.path().c_str(), f.c_str()), 0); };
  const Case cases[] = {
      {"missing", [](const std::string&) {}, "irdesk", ""},
      {"ours with mode 0755", ownFolder(0755), "irdesk", ""},
      {"ours with mode 0777", ownFolder(0777), "irdesk", ""},
      {"ours with mode 0500", ownFolder(0500), "irdesk", ""},
      {"a symbolic link", link, "irdesk-1", "/irdesk is a symbolic link; using "},
      {"a file", [](const std::string& f) { std::ofstream(f) << "x"; }, "irdesk-1", "/irdesk is not a folder; using "},
      {"another user's",
       [](const std::string& f) {
         ASSERT_EQ(mkdir(f.c_str(), 0700), 0);
         ASSERT_EQ(chown(f.c_str(), 65534, 65534), 0);
       },
       "irdesk-1", "/irdesk belongs to another user; using ", true},
      {"every candidate a link",
       [&](const std::string& f) {
         // Five names are taken, from irdesk to irdesk-4, which leaves the backend no candidate to
         // fall back on.
         for (const char* suffix : {"", "-1", "-2", "-3", "-4"}) link(f + suffix);
       },
       nullptr, "no private per-user folder ("},
  };
  bool skipped = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && geteuid() != 0) {
      // GTEST_SKIP leaves the whole test function, so the skip is only noted here and reported
      // after the other rows have run.
      skipped = true;  // a folder of another user needs root to be made
      continue;
    }
    TempFolder runtime;
    ScopedEnvironment env("XDG_RUNTIME_DIR", runtime.path());
    ScopedEnvironment noDisplay("DISPLAY", std::nullopt);
    const std::string primary = runtime.path() + "/irdesk";
    c.make(primary);
    struct stat before {};
    // For the missing row this fails and leaves zeros, which does no harm: the comparison below
    // runs only for rows that expect a message.
    lstat(primary.c_str(), &before);

    ChildResult child = RunInChild([] {
      // The first backend stays alive while the second asks. The code is 1 when the second sees
      // the first, 0 when it does not, and 2 when the first already saw another one.
      auto first = CreateNativeOs();
      if (first->instance.AnotherInstanceRunning()) return 2;
      return CreateNativeOs()->instance.AnotherInstanceRunning() ? 1 : 0;
    });
    if (c.folder == nullptr) {
      EXPECT_EQ(child.exitCode, 0) << "without a folder the program runs, unguarded";
    } else {
      EXPECT_EQ(child.exitCode, 1) << "the second copy did not see the first";
      const std::string folder = runtime.path() + "/" + c.folder;
      struct stat info {};
      // lstat does not follow links, so a link to a folder cannot pass for the folder itself. The
      // rows that start with 0755, 0777 and 0500 must all end at 0700.
      ASSERT_EQ(lstat(folder.c_str(), &info), 0);
      EXPECT_TRUE(S_ISDIR(info.st_mode));
      EXPECT_EQ(info.st_mode & 07777, 0700u);
      EXPECT_EQ(info.st_uid, geteuid());
      EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"irdesk.lock"});
    }
    if (c.said[0] == '\0') {
      EXPECT_EQ(child.err, "");
    } else {
      EXPECT_NE(child.err.find(c.said), std::string::npos) << child.err;
      // Two backends in the child look for the lock, yet the message may appear only once.
      EXPECT_EQ(std::count(child.err.begin(), child.err.end(), '\n'), 1) << "one line: " << child.err;
      // What was passed over stays as it was.
      struct stat after {};
      lstat(primary.c_str(), &after);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_uid, before.st_uid);
      EXPECT_TRUE(FolderNames(elsewhere.path()).empty()) << "nothing was made through the link";
    }
  }
  if (skipped) GTEST_SKIP() << "not root: the row of another user's folder did not run; the rest passed";
}

// A lock file that is not this user's, left from a time the folder was open to others, is not
// used: it is replaced by one of our own.
TEST(LinuxInstanceTest, ALockFileOfAnotherUserIsReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "a file of another user needs root to be made";
  TempFolder runtime;
  ScopedEnvironment env("XDG_RUNTIME_DIR", runtime.path());
  ScopedEnvironment noDisplay("DISPLAY", std::nullopt);
  const std::string folder = runtime.path() + "/irdesk", lock = folder + "/irdesk.lock";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  std::ofstream(lock) << "";
  ASSERT_EQ(chown(lock.c_str(), 65534, 65534), 0);
  // With 0666 anyone could open and lock this file, so it has to be turned down for its owner and
  // not because opening it fails.
  ASSERT_EQ(chmod(lock.c_str(), 0666), 0);
  auto os = CreateNativeOs();
  EXPECT_FALSE(os->instance.AnotherInstanceRunning());
  struct stat info {};
  ASSERT_EQ(lstat(lock.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, geteuid());
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The replacement must work as a lock as well: a second backend sees the claim of the first,
  // which is still alive.
  EXPECT_TRUE(CreateNativeOs()->instance.AnotherInstanceRunning());
}

// The process ids of this process's children, live or zombie.
std::vector<pid_t> ChildrenOfThisProcess() {
  std::vector<pid_t> children;
  for (const std::string& name : FolderNames("/proc")) {
    // In /proc the folders of processes are the names made of digits alone.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = FileBytes("/proc/" + name + "/stat");
    // The program's name stands in parentheses and may hold spaces and parentheses itself, so the
    // last one counts. From "12 (a) b) S 7" the text after it and the space is "S 7": state S,
    // parent 7. A process that ended since the listing gives no parenthesis and is skipped.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    fields >> state >> parent;
    if (parent == getpid()) children.push_back(std::stoi(name));
  }
  return children;
}

TEST(LinuxProcessTest, StartsWithoutShellAndReapsFromTheMessagePump) {
  ScopedEnvironment noDisplay("DISPLAY", std::nullopt);
  TempFolder folder;
  auto os = CreateNativeOs();
  const std::string marker = folder / "ran";
  // Quoting keeps the script one argument; no shell splits the command line itself.
  std::string command = "sh -c \"echo $0 > '" + marker + "'\" quoted";
  // The word after the script becomes its $0, so "quoted" lands in the marker file. Had a shell
  // read the whole line first, it would have expanded $0 inside the double quotes.
  ASSERT_TRUE(os->programs.StartProcess(command.c_str(), kSwShowNormal));
  // The system's reason comes with a failure: the box of a shutdown that cannot start shows it.
  std::string failure;
  EXPECT_FALSE(os->programs.StartProcess("c:\\windows\\system32\\shutdown.exe -s -f -t 2", kSwShowNormal, &failure));
  EXPECT_EQ(failure, "No such file or directory");
  EXPECT_FALSE(os->programs.StartProcess("", kSwShowNormal));

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Waits for both the file's content and the end of the child, since either may come first. The
  // deadline turns a child that is never collected into a failed check instead of a hang.
  while ((!ChildrenOfThisProcess().empty() || FileBytes(marker).empty()) &&
         std::chrono::steady_clock::now() < deadline) {
    os->kernel.ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(FileBytes(marker), "quoted\n");
  EXPECT_TRUE(ChildrenOfThisProcess().empty()) << "a started program was left as a zombie";
}

TEST(LinuxProcessTest, StartProgramSplitsAsAShellWouldGivesTheVariablesAndReaps) {
  ScopedEnvironment noDisplay("DISPLAY", std::nullopt);
  ScopedEnvironment inherited("IRDESK_BUTTON", "from the parent");  // replaced, not doubled
  TempFolder folder;
  auto os = CreateNativeOs();
  const std::string record = folder / "record";
  // No shell runs the line: the $ and the ; reach the program as they are.
  const std::string line = "sh -c 'printf \"%s|%s|%s|%s\\n\" \"$1\" \"$2\" \"$IRDESK_BUTTON\" \"$IRDESK_REPEAT\" > " +
                           record + "; env | grep -c ^IRDESK_BUTTON= >> " + record + "' x \"a b\" '$HOME;'";
  // The argument x becomes the script's $0, "a b" its $1 and '$HOME;' its $2. An empty answer
  // means the line can be split.
  ASSERT_EQ(os->programs.CommandLineProblem(line), "");
  ASSERT_TRUE(os->programs.StartProgram(line, {{"IRDESK_BUTTON", "Guide"}, {"IRDESK_REPEAT", "2"}}));

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while ((!ChildrenOfThisProcess().empty() || FileBytes(record).find("\n1\n") == std::string::npos) &&
         std::chrono::steady_clock::now() < deadline) {
    os->kernel.ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The last line is grep's count of IRDESK_BUTTON entries in the program's environment: 1 shows
  // that the inherited value was replaced, where 2 would mean it was passed on as well.
  EXPECT_EQ(FileBytes(record), "a b|$HOME;|Guide|2\n1\n");
  EXPECT_TRUE(ChildrenOfThisProcess().empty()) << "a started program was left as a zombie";

  EXPECT_EQ(os->programs.CommandLineProblem("guide 'today"), "an unclosed quote");
  EXPECT_EQ(os->programs.CommandLineProblem("''"), "no program name");
  // What cannot start says why: the line's problem, or the system's reason for the program.
  const struct {
    const char* line;
    const char* failure;
  } failures[] = {{"guide 'today", "an unclosed quote"},
                  {"irdesk-no-such-program --x", "No such file or directory"},
                  {"/tmp", "Permission denied"}};
  for (const auto& f : failures) {
    std::string failure;
    // 0 is the id of a start that failed. /tmp exists but is a folder, which the system refuses to
    // execute, so the reason differs from that of a missing program.
    EXPECT_EQ(os->programs.StartProgram(f.line, {}, &failure), 0u) << f.line;
    EXPECT_EQ(failure, f.failure) << f.line;
  }
}

// A started program is told apart from the others until it ends, and gets no signal blocked,
// although the thread that starts it has its stop signals blocked.
TEST(LinuxProcessTest, AStartedProgramRunsUntilItEndsAndHasNoSignalBlocked) {
  ScopedEnvironment noDisplay("DISPLAY", std::nullopt);
  TempFolder folder;
  auto os = CreateNativeOs();
  const std::string record = folder / "record";
  const std::string go = folder / "go";
  // As in irdesk, which takes SIGTERM and SIGINT from a descriptor, blocked.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigset_t before;
  // A blocked mask is inherited through fork and exec, so without a reset by the backend both
  // programs would start with these two signals blocked.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &stops, &before), 0);
  const ProgramId waiting = os->programs.StartProgram("sh -c 'while [ ! -e " + go + " ]; do sleep 0.01; done'", {});
  // cp copies its own status, mask and all (a shell would not do: dash clears its mask at start).
  const ProgramId quick = os->programs.StartProgram("cp /proc/self/status " + record, {});
  // Restored before the assertions, because a failing one returns at once and would leave the
  // signals blocked for the tests that follow.
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ASSERT_NE(waiting, 0u);
  ASSERT_NE(quick, 0u);
  EXPECT_NE(waiting, quick);
  // With ids 1 and 2 this asks for 4, which is neither of them.
  EXPECT_FALSE(os->programs.ProgramRunning(quick + waiting + 1)) << "an id never given";

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while ((os->programs.ProgramRunning(quick) || FileBytes(record).empty()) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(os->programs.ProgramRunning(quick));
  EXPECT_TRUE(os->programs.ProgramRunning(waiting));
  const std::string status = FileBytes(record);
  // The leading line break ties the match to the start of a line. The mask is in hexadecimal with
  // signal n at bit n-1, so blocked SIGINT (2) and SIGTERM (15) would read ...4002. If the line is
  // missing, the whole status is compared and shows up in the failure.
  const size_t blocked = status.find("\nSigBlk:");
  EXPECT_EQ(
      blocked == std::string::npos ? status : status.substr(blocked + 1, status.find('\n', blocked + 1) - blocked - 1),
      "SigBlk:\t0000000000000000");

  // Creating this file ends the loop of the waiting program.
  std::ofstream(go) << "";
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (os->programs.ProgramRunning(waiting) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(os->programs.ProgramRunning(waiting));
  // This test never calls ProcessMessages, so ended programs have to be collected without the
  // message pump too.
  EXPECT_TRUE(ChildrenOfThisProcess().empty()) << "an ended program was left as a zombie";
}

}  // namespace
}  // namespace irdesk
