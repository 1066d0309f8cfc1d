// FindWindow's comparison of titles under Wine, unit by unit over the Basic Multilingual Plane,
// against FoldTitleCase: the rule that the Linux backend's lookup follows.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "platform/common/title_case.h"

namespace irdesk {
namespace {

std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// Unicode's simple case mappings that do not lead back to where they started, which Windows
// gives as no other case either: FindWindow keeps each pair apart.
constexpr char16_t kOneWayMappings[][2] = {
    {u'\u017F', u'S'},      {u'\u017F', u's'},       // long s
    {u'\u0131', u'I'},      {u'\u0130', u'i'},       // dotless i, I with dot
    {u'\u212A', u'k'},      {u'\u212B', u'\u00E5'},  // Kelvin sign, Angstrom sign
    {u'\u2126', u'\u03C9'}, {u'\u00B5', u'\u039C'},  // Ohm sign, micro sign
    {u'\u03C2', u'\u03A3'}, {u'\u03D0', u'\u0392'},  // final sigma, beta symbol
    {u'\u01C5', u'\u01C4'}, {u'\u01C5', u'\u01C6'},  // the title-case digraph Dz with caron
    {u'\u1E9B', u'\u1E60'}, {u'\u1E9E', u'\u00DF'},  // long s with dot, capital sharp s
    {u'\u1C80', u'\u0412'},                          // Cyrillic rounded ve
};

// A window of our own titled "title-case " + unit, looked up under the title with each unit that
// Windows itself gives as the unit's other case (CharUpperW, CharLowerW), with our fold and with
// the one-way mappings.
TEST(TitleLookup, FindWindowIgnoresTheCaseThatFoldTitleCaseIgnores) {
  HWND window = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  const std::u16string prefix = u"title-case ";
  int pairs = 0, apart = 0;
  std::vector<std::string> differences;
  for (unsigned code = 1; code <= 0xFFFF; ++code) {
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    const auto unit = static_cast<char16_t>(code);
    std::vector<char16_t> others;
    auto other = [&](char16_t candidate) {
      if (candidate != unit && std::find(others.begin(), others.end(), candidate) == others.end()) {
        others.push_back(candidate);
      }
    };
    other(static_cast<char16_t>(reinterpret_cast<uintptr_t>(CharUpperW(reinterpret_cast<LPWSTR>(code)))));
    other(static_cast<char16_t>(reinterpret_cast<uintptr_t>(CharLowerW(reinterpret_cast<LPWSTR>(code)))));
    other(FoldTitleCase(unit));
    for (const auto& pair : kOneWayMappings) {
      if (pair[0] == unit) other(pair[1]);
    }
    if (others.empty()) continue;
    ASSERT_TRUE(SetWindowTextW(window, Wide(prefix + unit).c_str()));
    for (char16_t query : others) {
      HWND found = FindWindowW(nullptr, Wide(prefix + query).c_str());
      bool expected = TitlesMatch(std::u16string(1, unit), std::u16string(1, query));
      (expected ? pairs : apart) += 1;
      if (found != (expected ? window : nullptr)) {
        char text[64];
        const char* seen = found == window ? "Windows matches" : found == nullptr ? "Windows keeps apart" : "other";
        std::snprintf(text, sizeof text, "U+%04X vs U+%04X: %s", code, static_cast<unsigned>(query), seen);
        differences.push_back(text);
      }
    }
  }
  DestroyWindow(window);
  EXPECT_GT(pairs, 2000) << "letters that differ in case only, looked up both ways";
  EXPECT_EQ(apart, static_cast<int>(std::size(kOneWayMappings)));
  EXPECT_TRUE(differences.empty()) << differences.size()
                                   << " differences, the first: " << (differences.empty() ? "" : differences.front());
}

// What irdesk itself calls: the ANSI names of the two lookups, and a Windows-1252 letter.
TEST(TitleLookup, FindWindowAFindsTheTitlesInAnyCase) {
  struct {
    const wchar_t* title;
    const char* name;
  } rows[] = {{L"tv", "TV"}, {L"Vlc directx VIDEO", "VLC DirectX video"}, {L"\u00e9t\u00e9 \u0161", "\xc9T\xc9 \x8a"}};
  for (const auto& row : rows) {
    HWND window =
        CreateWindowExW(0, L"STATIC", row.title, WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(FindWindowA(nullptr, row.name), window) << row.name;
    DestroyWindow(window);
  }
}

}  // namespace
}  // namespace irdesk
