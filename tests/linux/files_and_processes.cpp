// The Linux backend's files and processes: the private-profile file and its atomic rewrite, the
// per-user instance lock (across processes), started programs (no shell, no zombies), and the
// headless log on standard output.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "gtest/gtest.h"
#include "linux_test_support.h"
#include "platform/linux/process_start.h"
#include "platform/os.h"
#include "tests/support/file_bytes.h"

namespace irdesk {
namespace {

using testing::ScopedEnvironment;
using testing::TempFolder;

using test_support::FileBytes;

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

class LinuxFilesTest : public ::testing::Test {
 protected:
  ScopedEnvironment noDisplay_{"DISPLAY", std::nullopt};
  std::unique_ptr<OsServices> os_ = CreateNativeOs();
  TempFolder folder_;
};

TEST_F(LinuxFilesTest, ProfileWriteCreatesTheFileAndReadsBack) {
  const std::string file = folder_ / "Settings.ini";
  char buffer[32];
  EXPECT_EQ(os_->GetPrivateProfileStringA("Settings", "Left", "none", buffer, sizeof buffer, file.c_str()), 4u);
  EXPECT_STREQ(buffer, "none");

  mode_t oldMask = umask(022);
  EXPECT_NE(os_->WritePrivateProfileStringA("Settings", "Left", "120", file.c_str()), 0);
  umask(oldMask);
  EXPECT_EQ(FileBytes(file), "[Settings]\r\nLeft=120\r\n");
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  EXPECT_EQ(os_->GetPrivateProfileStringA("settings", "LEFT", "", buffer, sizeof buffer, file.c_str()), 3u);
  EXPECT_STREQ(buffer, "120");
  EXPECT_EQ(FolderNames(folder_.path()), std::vector<std::string>{"Settings.ini"}) << "a temporary file was left";
}

TEST_F(LinuxFilesTest, ProfileRewriteKeepsModeAndLinkAndOtherLines) {
  const std::string target = folder_ / "real.ini";
  const std::string link = folder_ / "Settings.ini";
  { std::ofstream(target, std::ios::binary) << "; comment\r\n[Codes]\r\nMax=2\r\n[Settings]\r\nTop=5\r\n"; }
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(symlink("real.ini", link.c_str()), 0);

  EXPECT_NE(os_->WritePrivateProfileStringA("Settings", "Top", "900", link.c_str()), 0);
  EXPECT_EQ(FileBytes(target), "; comment\r\n[Codes]\r\nMax=2\r\n[Settings]\r\nTop=900\r\n");
  struct stat info {};
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link was replaced by a file";
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(FolderNames(folder_.path()).size(), 2u) << "a temporary file was left";
}

TEST_F(LinuxFilesTest, ProfileWriteThatChangesNothingLeavesTheFileAndAFailedOneReportsIt) {
  const std::string file = folder_ / "Settings.ini";
  { std::ofstream(file, std::ios::binary) << "[Settings]\r\nLeft=1\r\n"; }
  struct stat before {}, after {};
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  EXPECT_NE(os_->WritePrivateProfileStringA("Settings", "Left", "1", file.c_str()), 0);
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);

  const std::string missingFolder = folder_ / "no-such-folder/Settings.ini";
  EXPECT_EQ(os_->WritePrivateProfileStringA("Settings", "Left", "1", missingFolder.c_str()), 0);
  EXPECT_EQ(os_->WritePrivateProfileStringA("Settings", "Left", "1", nullptr), 0);
}

TEST_F(LinuxFilesTest, ProfileWriteLeavesAFileItCannotReadAlone) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file, so an unreadable file cannot be made";
  const std::string file = folder_ / "Settings.ini";
  const std::string text = "[Codes]\r\nMax=1\r\n0=0101;Up\r\n";
  { std::ofstream(file, std::ios::binary) << text; }
  ASSERT_EQ(chmod(file.c_str(), 0200), 0);
  EXPECT_EQ(os_->WritePrivateProfileStringA("Settings", "Left", "1", file.c_str()), 0);
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  EXPECT_EQ(FileBytes(file), text) << "the file was rebuilt from nothing";
}

TEST_F(LinuxFilesTest, ProgramFolderHoldsTheTestProgram) {
  std::string folder;
  ASSERT_TRUE(os_->ToAnsi(os_->ProgramFolder(), folder));
  EXPECT_EQ(os_->PathSeparator(), u'/');
  struct stat info {};
  EXPECT_EQ(stat((folder + "/linux_files_and_processes").c_str(), &info), 0) << folder;
}

// Runs body in a child process with its standard output and error captured.
struct ChildResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

ChildResult RunInChild(const std::function<int()>& body) {
  int out[2], err[2];
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    int code = body();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
  }
  close(out[1]);
  close(err[1]);
  ChildResult result;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  while (open > 0 && poll(fds, 2, 10000) > 0) {
    for (pollfd& entry : fds) {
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
    events.resize = [&] { ++resizes; };
    os->CreateMainWindow(6135, 13335, events);
    os->SetCaption(u"Baud: 4800");
    os->ShowMainWindow();
    os->ShowMainWindow();
    if (resizes != 1) return 2;  // the first show lays the window out, once
    os->AppendToLog(u"Up:0\r\n");
    os->AppendToLog(u"caf\u00e9 \u20ac\r");  // CR LF split over two appends
    os->AppendToLog(u"\nnot match '0101'\r\n");
    os->SetLogText(u"set, not written\r\n");
    os->AppendToLog(u"last");
    if (os->LogText() != u"set, not written\r\nlast") return 3;
    os->MessageBox(u"Code 3 is broken\r\nsee the table", u"irdesk");
    if (!os->StartProcess("sh -c \"echo started program\"", kSwShowNormal)) return 4;
    return 0;
  });
  EXPECT_EQ(child.exitCode, 0);
  EXPECT_EQ(child.out, "Up:0\ncaf\xc3\xa9 \xe2\x82\xac\nnot match '0101'\nlast");
  EXPECT_NE(child.err.find("irdesk: Code 3 is broken\nsee the table\n"), std::string::npos) << child.err;
  EXPECT_NE(child.err.find("started program\n"), std::string::npos) << "a started program's output belongs on stderr";
}

TEST(LinuxInstanceTest, SecondProcessSeesTheFirstUntilItEnds) {
  TempFolder runtime;
  ScopedEnvironment env("XDG_RUNTIME_DIR", runtime.path());
  ScopedEnvironment noDisplay("DISPLAY", std::nullopt);
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t first = fork();
  if (first == 0) {
    close(release[1]);
    auto os = CreateNativeOs();
    char byte = os->AnotherInstanceRunning() ? 'y' : 'n';
    (void)!write(ready[1], &byte, 1);
    (void)!read(release[0], &byte, 1);  // holds the claim until the parent lets go
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'n') << "the first instance saw another one";
  {
    auto os = CreateNativeOs();
    EXPECT_TRUE(os->AnotherInstanceRunning());
  }
  close(release[1]);
  waitpid(first, nullptr, 0);

  auto os = CreateNativeOs();
  EXPECT_FALSE(os->AnotherInstanceRunning());
  EXPECT_FALSE(os->AnotherInstanceRunning()) << "the holder itself is no other instance";
  struct stat info {};
  ASSERT_EQ(stat((runtime.path() + "/irdesk").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  close(ready[0]);
}

TEST(LinuxInstanceTest, FolderOpenToOthersCountsAsNoOtherInstance) {
  TempFolder runtime;
  ScopedEnvironment env("XDG_RUNTIME_DIR", runtime.path());
  ScopedEnvironment noDisplay("DISPLAY", std::nullopt);
  ASSERT_EQ(mkdir((runtime.path() + "/irdesk").c_str(), 0777), 0);
  ASSERT_EQ(chmod((runtime.path() + "/irdesk").c_str(), 0777), 0);
  auto os = CreateNativeOs();
  EXPECT_FALSE(os->AnotherInstanceRunning());
  EXPECT_TRUE(FolderNames(runtime.path() + "/irdesk").empty()) << "a lock was made in a folder others can reach";
}

// The process ids of this process's children, live or zombie.
std::vector<pid_t> ChildrenOfThisProcess() {
  std::vector<pid_t> children;
  for (const std::string& name : FolderNames("/proc")) {
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = FileBytes("/proc/" + name + "/stat");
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
  ASSERT_TRUE(os->StartProcess(command.c_str(), kSwShowNormal));
  EXPECT_FALSE(os->StartProcess("c:\\windows\\system32\\shutdown.exe -s -f -t 2", kSwShowNormal));
  EXPECT_FALSE(os->StartProcess("", kSwShowNormal));

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while ((!ChildrenOfThisProcess().empty() || FileBytes(marker).empty()) && std::chrono::steady_clock::now() < deadline) {
    os->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(FileBytes(marker), "quoted\n");
  EXPECT_TRUE(ChildrenOfThisProcess().empty()) << "a started program was left as a zombie";
}

}  // namespace
}  // namespace irdesk
