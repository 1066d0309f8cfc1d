// The Windows backend's smaller services: the ANSI code page at the boundary, the program folder,
// the folders a settings file may lie in, starting a process, the single-instance claim.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "win32/pipe_fixture.h"

namespace irdesk {
namespace {

TEST(AnsiText, ConvertsOnlyWhatTheCodePageHolds) {
  if (GetACP() != 1252) GTEST_SKIP() << "the table is for code page 1252; this system has " << GetACP();
  std::unique_ptr<OsServices> os = CreateNativeOs();
  struct {
    std::u16string text;
    bool ok;
    std::string bytes;
  } rows[] = {
      {u"Baud: 4800", true, "Baud: 4800"},
      {u"", true, ""},
      {u"\u00e9\u20ac\u0178", true, "\xe9\x80\x9f"},
      {std::u16string(u"a\0b", 3), true, std::string("a\0b", 3)},
      {u"\u03b1", false, ""},    // Greek alpha: no byte
      {u"\u0100", false, ""},    // A with macron: a best fit would give "A"
      {u"x\u2212y", false, ""},  // minus sign: a best fit would give "-"
      {u"\xd800", false, ""},    // a lone surrogate
  };
  for (const auto& row : rows) {
    std::string out = "unchanged";
    EXPECT_EQ(os->text.ToAnsi(row.text, out), row.ok) << row.bytes;
    EXPECT_EQ(out, row.ok ? row.bytes : "unchanged");
  }
  // Every byte that stands for a character comes back as that byte.
  for (int byte = 1; byte < 256; ++byte) {
    std::string in(1, static_cast<char>(byte)), out;
    Text text = os->text.FromAnsi(in);
    ASSERT_EQ(text.size(), 1u) << byte;
    EXPECT_TRUE(os->text.ToAnsi(text, out) && out == in) << "byte " << byte;
  }
}

TEST(ProgramFolder, IsTheFolderOfThisProgramWithoutSeparator) {
  std::unique_ptr<OsServices> os = CreateNativeOs();
  Text folder = os->folders.ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(os->folders.PathSeparator(), u'\\');
  EXPECT_NE(folder.back(), u'\\');
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  std::u16string expected(reinterpret_cast<const char16_t*>(self));
  expected.resize(expected.rfind(u'\\'));
  EXPECT_EQ(folder, expected);
  DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t*>(folder.c_str()));
  EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

// A fresh folder under the user's temporary folder, removed with what it holds at the end.
class WindowsFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    root_ = temp + std::wstring(L"irdesk-folders-") + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(root_.c_str(), nullptr));
  }
  void TearDown() override {
    // Deepest first; what a test did not make is not there and refuses quietly.
    DeleteFileW((root_ + L"\\file").c_str());
    RemoveDirectoryW((root_ + L"\\a\\b\\c").c_str());
    RemoveDirectoryW((root_ + L"\\a\\b").c_str());
    RemoveDirectoryW((root_ + L"\\a").c_str());
    RemoveDirectoryW(root_.c_str());
  }
  Text Path(const std::wstring& below) const {
    std::wstring path = root_ + below;
    return Text(path.begin(), path.end());
  }
  static bool IsFolder(const Text& path) {
    DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t*>(path.c_str()));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  std::unique_ptr<OsServices> os_ = CreateNativeOs();
  std::wstring root_;
};

TEST_F(WindowsFolderTest, SettingsStayBesideTheProgramAndFoldersAreMadeOnTheWay) {
  EXPECT_EQ(os_->folders.UserConfigFolder(), u"") << "Windows programs keep their settings beside them";
  EXPECT_TRUE(os_->folders.CreateFolder(Path(L"\\a\\b\\c")));
  EXPECT_TRUE(IsFolder(Path(L"\\a\\b\\c")));
  EXPECT_TRUE(os_->folders.CreateFolder(Path(L"\\a/b"))) << "one that is there already, with a forward slash";
  HANDLE file = CreateFileW((root_ + L"\\file").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_FALSE(os_->folders.CreateFolder(Path(L"\\file")));
}

TEST_F(WindowsFolderTest, AFileCanBeKeptWhereItIsOrWhereItsFolderTakesIt) {
  EXPECT_TRUE(os_->folders.FileExistsOrCanBeCreated(Path(L"\\Settings.ini")));
  EXPECT_FALSE(os_->folders.FileExistsOrCanBeCreated(Path(L"\\missing\\Settings.ini")));
  EXPECT_FALSE(os_->folders.FileExistsOrCanBeCreated(u"Settings.ini")) << "no folder part";
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((root_ + L"\\*.tmp").c_str(), &found);
  EXPECT_EQ(search, INVALID_HANDLE_VALUE) << "the probe file is gone";
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
}

TEST(AbsolutePath, TakesARelativePathFromTheCurrentFolder) {
  std::unique_ptr<OsServices> os = CreateNativeOs();
  wchar_t current[MAX_PATH];
  DWORD length = GetCurrentDirectoryW(MAX_PATH, current);
  ASSERT_GT(length, 0u);
  std::wstring expected = current;
  if (expected.back() != L'\\') expected += L'\\';
  expected += L"my.ini";
  EXPECT_EQ(os->folders.AbsolutePath(u"my.ini"), Text(expected.begin(), expected.end()));
  EXPECT_EQ(os->folders.AbsolutePath(u"C:\\x\\y.ini"), u"C:\\x\\y.ini");
}

TEST(StartProcess, StartsWithoutWaitingAndReportsWhatCannotStart) {
  std::unique_ptr<OsServices> os = CreateNativeOs();
  EXPECT_TRUE(os->programs.StartProcess("cmd.exe /c exit 0", kSwShowNormal));
  EXPECT_FALSE(os->programs.StartProcess("c:\\irdesk-no-such-folder\\no-such-program.exe -s", kSwShowNormal));
}

TEST(SingleInstance, TheFirstClaimantKeepsTheClaim) {
  std::unique_ptr<OsServices> first = CreateNativeOs();
  // Other programs of this Wine session (another test, an end-to-end run) may hold the claim.
  if (first->instance.AnotherInstanceRunning()) GTEST_SKIP() << "another program in this session holds the claim";
  EXPECT_FALSE(first->instance.AnotherInstanceRunning()) << "asking again is still the first instance";
  std::unique_ptr<OsServices> second = CreateNativeOs();
  EXPECT_TRUE(second->instance.AnotherInstanceRunning());
}

}  // namespace
}  // namespace irdesk
