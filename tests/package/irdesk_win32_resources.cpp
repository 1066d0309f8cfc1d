// What irdesk.exe carries as a Windows program: its version information (from the project's one
// version), its icon in the four sizes Windows asks for, and its manifest, read back from the
// built file as Explorer and the loader read them.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>

#include "tests/e2e/win32_irdesk_fixture.h"

namespace irdesk::e2e {
namespace {

// A string of the version information's first translation, or nothing.
std::optional<std::string> VersionString(const std::string& file, const std::string& name) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(file.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::string data(size, '\0');
  if (!GetFileVersionInfoA(file.c_str(), 0, size, data.data())) return std::nullopt;
  struct Translation {
    WORD language, codePage;
  }* translation = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
      length < sizeof(Translation)) {
    return std::nullopt;
  }
  char path[128];
  std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", translation->language, translation->codePage,
                name.c_str());
  char* value = nullptr;
  if (!VerQueryValueA(data.data(), path, reinterpret_cast<void**>(&value), &length) || length == 0) return std::nullopt;
  return std::string(value);
}

// The bytes of a resource of the file, or nothing.
std::optional<std::string> Resource(HMODULE module, LPCSTR type, LPCSTR name) {
  HRSRC found = FindResourceA(module, name, type);
  if (found == nullptr) return std::nullopt;
  HGLOBAL loaded = LoadResource(module, found);
  if (loaded == nullptr) return std::nullopt;
  return std::string(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
}

class ProgramResources : public testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryExA(file_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << file_ << ": error " << GetLastError();
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  const std::string file_ = WindowsPath(IRDESK_BINARY);
  HMODULE module_ = nullptr;
};

TEST_F(ProgramResources, TheVersionInformationNamesTheProductAndTheProjectVersion) {
  EXPECT_EQ(VersionString(file_, "ProductName"), "irdesk");
  EXPECT_EQ(VersionString(file_, "ProductVersion"), IRDESK_VERSION);
  EXPECT_EQ(VersionString(file_, "FileVersion"), IRDESK_VERSION);
  EXPECT_EQ(VersionString(file_, "OriginalFilename"), "irdesk.exe");
  EXPECT_NE(VersionString(file_, "FileDescription").value_or("").find("infrared remote control"), std::string::npos);
}

TEST_F(ProgramResources, TheIconHoldsTheFourSizes) {
  // The icon group (GRPICONDIR): reserved, type 1, count, then 14-byte entries whose first byte is
  // the width (0 for 256).
  std::optional<std::string> group = Resource(module_, MAKEINTRESOURCEA(14), MAKEINTRESOURCEA(1));
  ASSERT_TRUE(group.has_value()) << "no icon group 1";
  ASSERT_GE(group->size(), 6u);
  WORD count = 0;
  std::memcpy(&count, group->data() + 4, 2);
  ASSERT_EQ(group->size(), 6u + 14u * count);
  std::set<int> sizes;
  for (WORD i = 0; i < count; ++i) {
    const auto width = static_cast<unsigned char>((*group)[6 + 14 * i]);
    const auto height = static_cast<unsigned char>((*group)[6 + 14 * i + 1]);
    EXPECT_EQ(width, height);
    sizes.insert(width == 0 ? 256 : width);
  }
  EXPECT_EQ(sizes, (std::set<int>{16, 32, 48, 256}));
  // And Windows makes an icon of it at the sizes of the screen.
  HICON large = nullptr, small = nullptr;
  EXPECT_EQ(ExtractIconExA(file_.c_str(), 0, &large, &small, 1), 2u);
  if (large != nullptr) DestroyIcon(large);
  if (small != nullptr) DestroyIcon(small);
}

TEST_F(ProgramResources, TheManifestAsksForTheUsersRightsCommonControls6AndPerMonitorDpiAwareness) {
  std::optional<std::string> manifest = Resource(module_, MAKEINTRESOURCEA(24), MAKEINTRESOURCEA(1));
  ASSERT_TRUE(manifest.has_value()) << "no manifest";
  EXPECT_NE(manifest->find("level=\"asInvoker\""), std::string::npos);
  EXPECT_NE(manifest->find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos);
  // Windows reads each entry only in its own namespace, inside windowsSettings: v2 first, then
  // the Windows 8.1 form, and the older readers' dpiAware.
  const size_t settings = manifest->find("<windowsSettings>");
  const size_t settingsEnd = manifest->find("</windowsSettings>");
  ASSERT_NE(settings, std::string::npos);
  ASSERT_NE(settingsEnd, std::string::npos);
  const std::string entries[] = {
      "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2, "
      "PerMonitor</dpiAwareness>",
      "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>"};
  for (const std::string& entry : entries) {
    const size_t at = manifest->find(entry);
    EXPECT_TRUE(at > settings && at < settingsEnd) << entry << " not among the window settings:\n" << *manifest;
  }
}

}  // namespace
}  // namespace irdesk::e2e
