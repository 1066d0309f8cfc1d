// The Windows backend's smaller services: the ANSI code page at the boundary, the program folder,
// starting a process, the single-instance claim.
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
      {u"\u03b1", false, ""},        // Greek alpha: no byte
      {u"\u0100", false, ""},        // A with macron: a best fit would give "A"
      {u"x\u2212y", false, ""},      // minus sign: a best fit would give "-"
      {u"\xd800", false, ""},        // a lone surrogate
  };
  for (const auto& row : rows) {
    std::string out = "unchanged";
    EXPECT_EQ(os->ToAnsi(row.text, out), row.ok) << row.bytes;
    EXPECT_EQ(out, row.ok ? row.bytes : "unchanged");
  }
  // Every byte that stands for a character comes back as that byte.
  for (int byte = 1; byte < 256; ++byte) {
    std::string in(1, static_cast<char>(byte)), out;
    Text text = os->FromAnsi(in);
    ASSERT_EQ(text.size(), 1u) << byte;
    EXPECT_TRUE(os->ToAnsi(text, out) && out == in) << "byte " << byte;
  }
}

TEST(ProgramFolder, IsTheFolderOfThisProgramWithoutSeparator) {
  std::unique_ptr<OsServices> os = CreateNativeOs();
  Text folder = os->ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(os->PathSeparator(), u'\\');
  EXPECT_NE(folder.back(), u'\\');
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  std::u16string expected(reinterpret_cast<const char16_t*>(self));
  expected.resize(expected.rfind(u'\\'));
  EXPECT_EQ(folder, expected);
  DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t*>(folder.c_str()));
  EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST(StartProcess, StartsWithoutWaitingAndReportsWhatCannotStart) {
  std::unique_ptr<OsServices> os = CreateNativeOs();
  EXPECT_TRUE(os->StartProcess("cmd.exe /c exit 0", kSwShowNormal));
  EXPECT_FALSE(os->StartProcess("c:\\irdesk-no-such-folder\\no-such-program.exe -s", kSwShowNormal));
}

TEST(SingleInstance, TheFirstClaimantKeepsTheClaim) {
  std::unique_ptr<OsServices> first = CreateNativeOs();
  // Other programs of this Wine session (another test, an end-to-end run) may hold the claim.
  if (first->AnotherInstanceRunning()) GTEST_SKIP() << "another program in this session holds the claim";
  EXPECT_FALSE(first->AnotherInstanceRunning()) << "asking again is still the first instance";
  std::unique_ptr<OsServices> second = CreateNativeOs();
  EXPECT_TRUE(second->AnotherInstanceRunning());
}

}  // namespace
}  // namespace irdesk
