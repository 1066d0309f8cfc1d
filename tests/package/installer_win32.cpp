// The Windows installer irdesk-VERSION-setup.exe as a user runs it, in this build's own Wine prefix:
// a silent install puts the program, its Start menu shortcut and its entry among the installed
// programs in the user's places; the installed program runs with irsim and keeps its placement
// beside itself; an upgrade keeps a changed Settings.ini and the choice of starting with
// Windows; a silent uninstall takes the program, the shortcut and the keys away.
//
// The installer writes into this prefix's user profile: every test starts and ends with no
// installation, and takes the irdesk-instance lock (the installed program is an irdesk.exe).
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <tlhelp32.h>

#include <optional>
#include <string>

#include "tests/e2e/win32_irdesk_fixture.h"

namespace irdesk::e2e {
namespace {

constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\irdesk";
constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The path in double quotes, as command lines and the registry hold it. Built by appending: g++
// 12 at -O3 warns falsely (-Wrestrict) about a short literal joined in front of a temporary.
std::string Quoted(const std::string& path) {
  std::string quoted = "\"";
  quoted += path;
  quoted += '"';
  return quoted;
}

std::string ShellFolder(int csidl) {
  char path[MAX_PATH] = {};
  return SUCCEEDED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)) ? path : "";
}

std::optional<std::string> RegString(const char* key, const char* value) {
  char data[1024] = {};
  DWORD size = sizeof data;
  if (RegGetValueA(HKEY_CURRENT_USER, key, value, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::string(data);
}

std::optional<DWORD> RegDword(const char* key, const char* value) {
  DWORD data = 0;
  DWORD size = sizeof data;
  if (RegGetValueA(HKEY_CURRENT_USER, key, value, RRF_RT_REG_DWORD, nullptr, &data, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return data;
}

bool KeyExists(const char* key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

// The program a shortcut starts, as the shell reads the .lnk file.
std::string ShortcutTarget(const std::string& shortcut) {
  std::string target;
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return target;
  IShellLinkW* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      std::wstring wide(shortcut.begin(), shortcut.end());
      wchar_t path[MAX_PATH] = {};
      if (SUCCEEDED(file->Load(wide.c_str(), STGM_READ)) && SUCCEEDED(link->GetPath(path, MAX_PATH, nullptr, 0))) {
        for (const wchar_t* c = path; *c != 0; ++c) target.push_back(static_cast<char>(*c));
      }
      file->Release();
    }
    link->Release();
  }
  CoUninitialize();
  return target;
}

uint64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

class InstallerTest : public IrdeskWin32Test {
 protected:
  void SetUp() override {
    IrdeskWin32Test::SetUp();  // this test's folder, the shutdown recorder, the receiver's name
    if (HasFatalFailure()) return;
    installDir_ = ShellFolder(CSIDL_LOCAL_APPDATA) + "\\Programs\\irdesk";
    shortcut_ = ShellFolder(CSIDL_PROGRAMS) + "\\irdesk.lnk";
    ASSERT_NE(installDir_, "\\Programs\\irdesk");
    RemoveInstallation();  // what a run that did not finish may have left
    ASSERT_FALSE(FileExists(Installed("irdesk.exe"))) << "an earlier installation cannot be removed";
  }

  void TearDown() override {
    RemoveInstallation();
    IrdeskWin32Test::TearDown();
  }

  std::string Installed(const std::string& name) const { return installDir_ + "\\" + name; }

  // The installer with `options`; its exit code.
  std::optional<DWORD> Setup(const std::string& options = "") {
    Process setup(Quoted(WindowsPath(IRDESK_INSTALLER)) + " /S " + options);
    EXPECT_TRUE(setup.started());
    return setup.Wait(60000ms);
  }

  // The uninstaller as the list of installed programs runs it quietly: in place, it returns only
  // once it is done. Its exit code.
  std::optional<DWORD> Uninstall() {
    std::optional<std::string> command = RegString(kUninstallKey, "QuietUninstallString");
    const std::string folder = RegString(kUninstallKey, "InstallLocation").value_or("");
    EXPECT_EQ(command, Quoted(folder + "\\uninstall.exe") + " /S _?=" + folder);
    if (!command) return std::nullopt;
    Process uninstall(*command);
    return uninstall.Wait(30000ms);
  }

  // The installed program, and its window once shown.
  // The example of a first install starts in the tray (StartHidden=1): hidden, its window is
  // taken once it exists and has been left hidden for a moment.
  Process& StartInstalled(bool hidden = false) {
    programs_.push_back(std::make_unique<Process>(Quoted(Installed("irdesk.exe"))));
    window_ = nullptr;
    EXPECT_TRUE(WaitUntil(
        [&] {
          for (HWND window : ProgramWindows(Installed("irdesk.exe")))
            if (hidden || IsWindowVisible(window)) window_ = window;
          return window_ != nullptr;
        },
        10000ms))
        << "the installed program's window did not show";
    if (hidden && window_ != nullptr) {
      Sleep(500);
      EXPECT_FALSE(IsWindowVisible(window_)) << "the example's StartHidden=1 shows no window";
    }
    return *programs_.back();
  }

  // No installation at all: the installed programs ended, the files, the shortcut and the keys gone.
  void RemoveInstallation() {
    programs_.clear();
    const std::string image = Lower(Installed("irdesk.exe"));
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
      if (Lower(ProcessImage(entry.th32ProcessID)) != image) continue;
      HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID);
      if (process == nullptr) continue;
      TerminateProcess(process, 255);
      WaitForSingleObject(process, 5000);
      CloseHandle(process);
    }
    CloseHandle(snapshot);
    for (const char* name : {"irdesk.exe", "irsim.exe", "uninstall.exe", "Settings.ini"})
      DeleteFileA(Installed(name).c_str());
    WIN32_FIND_DATAA page{};
    HANDLE pages = FindFirstFileA(Installed("doc\\*").c_str(), &page);
    for (bool more = pages != INVALID_HANDLE_VALUE; more; more = FindNextFileA(pages, &page) != FALSE) {
      DeleteFileA(Installed(std::string("doc\\") + page.cFileName).c_str());
    }
    if (pages != INVALID_HANDLE_VALUE) FindClose(pages);
    RemoveDirectoryA(Installed("doc").c_str());
    RemoveDirectoryA(installDir_.c_str());
    DeleteFileA(shortcut_.c_str());
    DeleteFileA((ShellFolder(CSIDL_PROGRAMS) + "\\irdesk user guide.lnk").c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, kUninstallKey);
    HKEY run = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &run) == ERROR_SUCCESS) {
      RegDeleteValueA(run, "irdesk");
      RegCloseKey(run);
    }
  }

  std::string installDir_;
  std::string shortcut_;
};

TEST_F(InstallerTest, ASilentInstallPutsTheProgramItsShortcutAndItsEntryInTheUsersPlaces) {
  ASSERT_EQ(Setup(), DWORD{0});
  for (const char* name : {"irdesk.exe", "uninstall.exe"}) {
    EXPECT_TRUE(FileExists(Installed(name))) << name;
  }
  EXPECT_FALSE(FileExists(Installed("irsim.exe"))) << "the simulated receiver is for developers";
  // The user guide, and its entry in the Start menu.
  EXPECT_NE(FileBytes(Installed("doc\\index.html")).find("<title>irdesk</title>"), std::string::npos);
  EXPECT_EQ(Lower(ShortcutTarget(ShellFolder(CSIDL_PROGRAMS) + "\\irdesk user guide.lnk")),
            Lower(Installed("doc\\index.html")));
  EXPECT_EQ(FileBytes(Installed("Settings.ini")), FileBytes(WindowsPath(IRDESK_SOURCE_DIR "/packaging/Settings.ini")))
      << "a first install writes the commented example";
  EXPECT_EQ(Lower(ShortcutTarget(shortcut_)), Lower(Installed("irdesk.exe")));

  EXPECT_EQ(RegString(kUninstallKey, "DisplayName"), "irdesk");
  EXPECT_EQ(RegString(kUninstallKey, "DisplayVersion"), IRDESK_VERSION);
  EXPECT_EQ(RegString(kUninstallKey, "Publisher"), "irdesk developers");
  EXPECT_EQ(RegString(kUninstallKey, "UninstallString"), Quoted(Installed("uninstall.exe")));
  uint64_t bytes = 0;
  for (const char* name : {"irdesk.exe", "uninstall.exe", "Settings.ini"}) bytes += FileSize(Installed(name));
  WIN32_FIND_DATAA page{};
  HANDLE pages = FindFirstFileA(Installed("doc\\*.html").c_str(), &page);
  for (bool more = pages != INVALID_HANDLE_VALUE; more; more = FindNextFileA(pages, &page) != FALSE) {
    bytes += FileSize(Installed(std::string("doc\\") + page.cFileName));
  }
  if (pages != INVALID_HANDLE_VALUE) FindClose(pages);
  std::optional<DWORD> size = RegDword(kUninstallKey, "EstimatedSize");
  ASSERT_TRUE(size.has_value());
  EXPECT_NEAR(static_cast<double>(*size), static_cast<double>(bytes) / 1024, 8) << "in KiB";
  EXPECT_EQ(RegString(kRunKey, "irdesk"), std::nullopt) << "starting with Windows is off unless chosen";
}

TEST_F(InstallerTest, TheInstalledProgramRunsWithIrsimAndKeepsItsPlacementBesideItself) {
  ASSERT_EQ(Setup(), DWORD{0});
  const std::string example = FileBytes(Installed("Settings.ini"));
  Process& irsim = StartIrsim(std::string("press ") + kDefaultCode + "\nwait 200\npress 000101110110101100011011111\n" +
                              "wait 200\npress 0101\nwait 300\n");
  Process& program = StartInstalled(true);
  ASSERT_NE(window(), nullptr);
  EXPECT_EQ(irsim.Wait(20000ms), DWORD{0}) << irsim.Stderr();
  // The example's table and its ShowNotMatching=1.
  const std::string expected = "Up:0\r\nDown:0\r\nnot match '0101'\r\n";
  std::string log;
  EXPECT_TRUE(WaitUntil([&] { return (log = LogText(window())).rfind(expected, 0) == 0; }, 5000ms)) << log;
  ASSERT_TRUE(CloseIrdesk(program));
  const std::string settings = FileBytes(Installed("Settings.ini"));
  EXPECT_NE(settings.find("[Settings]\r\nLeft="), std::string::npos) << settings;
  EXPECT_NE(settings.find("0=000101110110101100011011110;Up\r\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("; irdesk's settings."), std::string::npos) << "the comments stay";
  EXPECT_NE(settings, example);
}

TEST_F(InstallerTest, AnUpgradeKeepsAChangedSettingsIniAndTheChoiceOfStartingWithWindows) {
  ASSERT_EQ(Setup("/STARTWITHWINDOWS=1"), DWORD{0});
  EXPECT_EQ(RegString(kRunKey, "irdesk"), Quoted(Installed("irdesk.exe")));
  const std::string changed = "[COM]\r\nBaud=9600\r\n[Codes]\r\n0=0101;Mine\r\n";
  { std::ofstream(Installed("Settings.ini"), std::ios::binary) << changed; }

  ASSERT_EQ(Setup(), DWORD{0});
  EXPECT_EQ(FileBytes(Installed("Settings.ini")), changed);
  EXPECT_EQ(RegString(kRunKey, "irdesk"), Quoted(Installed("irdesk.exe"))) << "the earlier choice stands";

  // While irdesk runs its files cannot be replaced: a silent upgrade then fails and changes nothing.
  Process& program = StartInstalled();
  ASSERT_NE(window(), nullptr);
  const std::string before = FileBytes(Installed("irdesk.exe"));
  EXPECT_EQ(Setup("/STARTWITHWINDOWS=0"), DWORD{2});
  EXPECT_EQ(RegString(kRunKey, "irdesk"), Quoted(Installed("irdesk.exe")));
  ASSERT_TRUE(CloseIrdesk(program));

  ASSERT_EQ(Setup("/STARTWITHWINDOWS=0"), DWORD{0});
  EXPECT_EQ(RegString(kRunKey, "irdesk"), std::nullopt);
  EXPECT_EQ(FileBytes(Installed("irdesk.exe")), before);
  EXPECT_EQ(Setup("/STARTWITHWINDOWS=yes"), DWORD{2}) << "a value it does not know";
}

// /D= takes the rest of the command line: an option after it, or quotes, would become part of
// the folder's name. Such a command line is refused, and nothing is installed.
TEST_F(InstallerTest, AFolderGivenBeforeAnotherOptionOrInQuotesIsRefused) {
  const std::string folder = installDir_ + " two";
  for (const char* name : {"irdesk.exe", "uninstall.exe", "Settings.ini"}) DeleteFileA((folder + "\\" + name).c_str());
  RemoveDirectoryA(folder.c_str());  // what a run that did not finish may have left
  EXPECT_EQ(Setup("/D=" + folder + " /STARTWITHWINDOWS=1"), DWORD{2});
  EXPECT_EQ(Setup("/D=\"" + folder + "\""), DWORD{2});
  EXPECT_FALSE(FileExists(folder));
  EXPECT_FALSE(KeyExists(kUninstallKey));
  // Last and without quotes, a folder with a blank is taken.
  ASSERT_EQ(Setup("/D=" + folder), DWORD{0});
  EXPECT_TRUE(FileExists(folder + "\\irdesk.exe"));
  EXPECT_EQ(RegString(kUninstallKey, "InstallLocation"), folder);
  EXPECT_EQ(Uninstall(), DWORD{0});
  EXPECT_FALSE(FileExists(folder + "\\irdesk.exe"));
  for (const char* name : {"uninstall.exe", "Settings.ini"}) DeleteFileA((folder + "\\" + name).c_str());
  RemoveDirectoryA(folder.c_str());
}

TEST_F(InstallerTest, ASilentUninstallRemovesTheProgramItsShortcutAndItsKeysAndLeavesTheSettings) {
  ASSERT_EQ(Setup("/STARTWITHWINDOWS=1"), DWORD{0});

  // Not while the program runs: run in place (_?=), the uninstaller says so by its exit code.
  Process& program = StartInstalled(true);
  ASSERT_NE(window(), nullptr);
  Process blocked(Quoted(Installed("uninstall.exe")) + " /S _?=" + installDir_);
  EXPECT_EQ(blocked.Wait(30000ms), DWORD{2});
  EXPECT_TRUE(FileExists(Installed("irdesk.exe")));
  ASSERT_TRUE(CloseIrdesk(program));
  const std::string settings = FileBytes(Installed("Settings.ini"));  // with the placement written at close

  // Done when it returns (only its own running file may stay, where the system cannot move it).
  ASSERT_EQ(Uninstall(), DWORD{0});
  EXPECT_FALSE(FileExists(Installed("irdesk.exe")));
  EXPECT_FALSE(FileExists(Installed("doc")));
  EXPECT_FALSE(FileExists(shortcut_));
  EXPECT_FALSE(FileExists(ShellFolder(CSIDL_PROGRAMS) + "\\irdesk user guide.lnk"));
  EXPECT_FALSE(KeyExists(kUninstallKey));
  EXPECT_EQ(RegString(kRunKey, "irdesk"), std::nullopt);
  EXPECT_EQ(FileBytes(Installed("Settings.ini")), settings) << "the user's button table stays";
  // So a script may install again at once.
  ASSERT_EQ(Setup(), DWORD{0});
  EXPECT_TRUE(FileExists(Installed("irdesk.exe")));
  EXPECT_EQ(FileBytes(Installed("Settings.ini")), settings);

  // Started as it is (the list of installed programs' plain entry), the uninstaller hands over to
  // a copy of itself in the temporary folder and returns; that copy takes every file but the
  // settings.
  Process handedOver(Quoted(Installed("uninstall.exe")) + " /S");
  EXPECT_EQ(handedOver.Wait(30000ms), DWORD{0});
  EXPECT_TRUE(WaitUntil([&] { return !FileExists(Installed("uninstall.exe")) && !KeyExists(kUninstallKey); }, 30000ms));
  EXPECT_FALSE(FileExists(Installed("irdesk.exe")));
  EXPECT_EQ(FileBytes(Installed("Settings.ini")), settings);
}

}  // namespace
}  // namespace irdesk::e2e
