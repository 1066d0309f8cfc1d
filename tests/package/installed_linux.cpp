// The Debian package as installed on this machine (scripts/test-packages.sh installs it, runs this
// and removes it): its files in their places, and the installed programs run as a user runs them,
// an unprivileged one with a home of the test's own. /usr/bin is not that user's to write, so the
// settings live in $HOME/.config/irdesk/Settings.ini. Run as root (as CI is), the programs run as
// the user nobody; as anyone else, as that user.
//
// No table here names "Off", and the programs find a recorder first on their PATH in place of
// systemctl, so nothing can power this machine off.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/process.h"
#include "tests/e2e/stop_irdesk.h"
#include "tests/e2e/x11_client.h"
#include "tests/e2e/x11_server.h"
#include "tests/support/file_bytes.h"
#include "tests/support/folder_names.h"

namespace irdesk::e2e {
namespace {

using test_support::FileBytes;
using test_support::FolderNames;

constexpr char kUp[] = "000101110110101100011011110";  // the entry of every missing key

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0111) == 0111;
}

TEST(InstalledPackage, PutsEveryFileWhereTheSystemLooksForIt) {
  for (const char* program : {"/usr/bin/irdesk", "/usr/bin/irsim", "/usr/bin/irdesk-demo"}) {
    EXPECT_TRUE(IsExecutableFile(program)) << program;
  }
  EXPECT_NE(FileBytes("/usr/lib/udev/rules.d/70-irdesk.rules").find("TAG+=\"uaccess\""), std::string::npos);
  EXPECT_NE(FileBytes("/usr/share/applications/irdesk.desktop").find("Exec=irdesk\n"), std::string::npos);
  EXPECT_NE(FileBytes("/usr/lib/systemd/user/irdesk.service").find("ExecStart=/usr/bin/irdesk\n"), std::string::npos);
  for (const char* size : {"16x16", "32x32", "48x48", "256x256"}) {
    EXPECT_EQ(FileBytes("/usr/share/icons/hicolor/" + std::string(size) + "/apps/irdesk.png").substr(1, 3), "PNG")
        << size;
  }
  EXPECT_NE(FileBytes("/usr/share/icons/hicolor/scalable/apps/irdesk.svg").find("<svg"), std::string::npos);
  for (const char* page : {"man1/irdesk.1", "man1/irsim.1", "man1/irdesk-demo.1", "man5/irdesk-settings.5"}) {
    EXPECT_EQ(FileBytes("/usr/share/man/" + std::string(page) + ".gz").substr(0, 2), "\x1f\x8b") << page;
  }
  // The user guide, where the window menu's "User guide" looks for it from /usr/bin.
  EXPECT_NE(FileBytes("/usr/share/doc/irdesk/html/index.html").find("<title>irdesk</title>"), std::string::npos);
  EXPECT_NE(FileBytes("/usr/share/doc/irdesk/html/settings.html").find("id=\"where-the-file-is\""), std::string::npos);
  EXPECT_EQ(FileBytes("/usr/share/doc/irdesk/examples/Settings.ini"),
            FileBytes(IRDESK_SOURCE_DIR "/packaging/Settings.ini"));
  EXPECT_EQ(FileBytes("/usr/share/irdesk/demo/demo.irsim"), FileBytes(IRDESK_SOURCE_DIR "/demo/demo.irsim"));
}

// A user of the test's own: nobody when the test runs as root, else the one running it. Its home,
// its runtime folder and everything it runs are in the test's folder.
class InstalledProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      const group* nogroup = getgrnam("nogroup");
      ASSERT_TRUE(nobody != nullptr && nogroup != nullptr) << "no user nobody or group nogroup";
      uid_ = nobody->pw_uid;
      gid_ = nogroup->gr_gid;
      runAs_ = {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
                "--clear-groups", "--"};
      ASSERT_TRUE(IsExecutableFile(runAs_[0])) << "setpriv is missing";
    } else {
      uid_ = geteuid();
      gid_ = getegid();
    }
    for (const std::string& made : {Home(), Runtime(), Bin()}) ASSERT_EQ(mkdir(made.c_str(), 0700), 0) << made;
    std::ofstream(Bin() + "/systemctl") << "#!/bin/sh\necho \"systemctl $*\" >> '" << Bin() << "/record'\n";
    ASSERT_EQ(chmod((Bin() + "/systemctl").c_str(), 0700), 0);
    for (const std::string& owned : {folder_.path(), Home(), Runtime(), Bin(), Bin() + "/systemctl"}) {
      ASSERT_EQ(chown(owned.c_str(), uid_, gid_), 0) << owned;
    }
  }

  std::string Home() const { return folder_ / "home"; }
  std::string Runtime() const { return folder_ / "run"; }
  std::string Bin() const { return folder_ / "bin"; }
  std::string UserSettings() const { return Home() + "/.config/irdesk/Settings.ini"; }
  std::string Simulator() const { return "pkg-" + std::to_string(getpid()); }

  // A program run as the test's user, with the user's environment and `env` besides.
  std::unique_ptr<Process> RunAsUser(std::vector<std::string> argv, std::map<std::string, std::string> env) {
    std::vector<std::string> command = runAs_;
    command.insert(command.end(), argv.begin(), argv.end());
    env.emplace("HOME", Home());
    env.emplace("XDG_RUNTIME_DIR", Runtime());
    env.emplace("XDG_CONFIG_HOME", "");
    env.emplace("PATH", Bin() + ":/usr/bin:/bin");
    env.emplace("DISPLAY", "");
    env.emplace("XAUTHORITY", "");
    // irdesk listens on the system bus: here on a socket that is never there, not the machine's.
    env.emplace("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (folder_ / "no-system-bus"));
    auto process = std::make_unique<Process>(command, env, folder_.path());
    EXPECT_TRUE(process->started()) << command[0];
    return process;
  }

  // irsim, as the user, serving this test's receiver with `script` once its socket is there.
  std::unique_ptr<Process> StartIrsim(const std::string& script) {
    const std::string path = folder_ / "script.irsim";
    std::ofstream(path) << script;
    auto irsim = RunAsUser({"/usr/bin/irsim", "--name", Simulator(), "--timeout", "20", path}, {});
    const std::string socket = Runtime() + "/irdesk/" + Simulator() + ".sock";
    EXPECT_TRUE(WaitUntil([&] { return Exists(socket); }, 5000ms)) << irsim->Stderr();
    return irsim;
  }

  void WriteUserSettings(const std::string& text) {
    for (const std::string& made : {Home() + "/.config", Home() + "/.config/irdesk"}) {
      ASSERT_EQ(mkdir(made.c_str(), 0700), 0);
      ASSERT_EQ(chown(made.c_str(), uid_, gid_), 0);
    }
    std::ofstream(UserSettings(), std::ios::binary) << text;
    ASSERT_EQ(chown(UserSettings().c_str(), uid_, gid_), 0);
  }

  TempFolder folder_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::vector<std::string> runAs_;
};

TEST_F(InstalledProgramTest, ReadsTheUsersSettingsFromTheConfigFolderAndSaysSo) {
  ASSERT_NO_FATAL_FAILURE(WriteUserSettings("[Codes]\r\nMax=1\r\n1=0101;Mine\r\n"));
  auto irsim = StartIrsim(std::string("press 0101\nwait 200\npress ") + kUp + "\nwait 300\n");
  auto irdesk = RunAsUser({"/usr/bin/irdesk"}, {{"IRDESK_SIMULATOR", Simulator()}});
  EXPECT_EQ(irsim->Wait(20000ms), 0) << irsim->Stderr();
  EXPECT_TRUE(WaitUntilAsleepInPoll(irdesk->pid())) << "irdesk does not come to rest";
  EXPECT_EQ(StopIrdesk(*irdesk), "Settings: " + UserSettings() + "\nMine:0\nUp:0\n") << irdesk->Stderr();
  EXPECT_FALSE(Exists("/usr/bin/Settings.ini"));
}

TEST_F(InstalledProgramTest, TheFirstCloseMakesTheUsersSettingsFolderAndWritesThePlacementThere) {
  Xvfb xvfb(folder_.path());
  ASSERT_TRUE(xvfb.started()) << xvfb.error();
  ASSERT_EQ(chown(xvfb.authority().c_str(), uid_, gid_), 0);
  Observer observer(xvfb);
  ASSERT_TRUE(observer.connected());

  auto irsim = StartIrsim(std::string("press ") + kUp + "\nwait 300\n");
  auto irdesk =
      RunAsUser({"/usr/bin/irdesk"},
                {{"IRDESK_SIMULATOR", Simulator()}, {"DISPLAY", xvfb.display()}, {"XAUTHORITY", xvfb.authority()}});
  Window window = observer.WindowOf(irdesk->pid());
  ASSERT_NE(window, 0u) << irdesk->Stderr();
  EXPECT_EQ(irsim->Wait(20000ms), 0) << irsim->Stderr();
  std::optional<std::string> log;
  EXPECT_TRUE(
      WaitUntil([&] { return (log = observer.LogText(window)) && log->find("Up:0") != std::string::npos; }, 5000ms));
  EXPECT_EQ(log, "Settings: " + UserSettings() + "\nUp:0\n");
  EXPECT_FALSE(Exists(Home() + "/.config")) << "nothing is written before the window closes";

  observer.RequestClose(window);
  EXPECT_EQ(irdesk->Wait(5000ms), 0) << irdesk->Stderr();
  const std::string settings = FileBytes(UserSettings());
  EXPECT_EQ(settings.rfind("[Settings]\r\nLeft=", 0), 0u) << settings;
  for (const std::string& made : {Home() + "/.config", Home() + "/.config/irdesk"}) {
    struct stat info {};
    ASSERT_EQ(stat(made.c_str(), &info), 0) << made;
    EXPECT_EQ(info.st_mode & 07777, 0700u) << made;
    EXPECT_EQ(info.st_uid, uid_) << made;
  }
  EXPECT_FALSE(Exists("/usr/bin/Settings.ini"));
  EXPECT_FALSE(Exists(Bin() + "/record")) << FileBytes(Bin() + "/record");
}

TEST_F(InstalledProgramTest, TheDemoShowsEveryKindOfLineAndLeavesTheUsersSettingsAlone) {
  auto demo = RunAsUser({"/usr/bin/irdesk-demo"}, {{"TMPDIR", folder_.path()}});
  EXPECT_EQ(demo->Wait(60000ms), 0) << demo->Stderr();
  const std::string out = demo->RestOfStdout();
  const std::string prefix = "Settings: " + folder_.path() + "/irdesk-demo.";
  EXPECT_EQ(out.rfind(prefix, 0), 0u) << out;
  const std::string lines = out.substr(out.find('\n') + 1);
  EXPECT_EQ(lines,
            "Up:0\nDown:0\nLeft:0\nLeft:1\nLeft:2\nLeft:3\nLeft:4\nPlay:0\nRight:0\n"
            "not match '0101100111'\nMute:0\nStop requested (SIGTERM): irdesk closes.\n");
  EXPECT_FALSE(Exists(Home() + "/.config")) << "the demo keeps to its own settings";
  EXPECT_EQ(FolderNames(folder_.path()), (std::vector<std::string>{"bin", "home", "run"}))
      << "the demo's folder is gone";
}

}  // namespace
}  // namespace irdesk::e2e
