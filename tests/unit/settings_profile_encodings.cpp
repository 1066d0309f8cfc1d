// The private-profile reader and writer on Unicode files (a byte-order mark at the start): read
// and rewritten in their own encoding, with "?" for what has no ANSI byte. The results are those
// of kernel32 under Wine on the same bytes.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/common/private_profile.h"

namespace irdesk {
namespace {

std::string Utf16(std::u16string_view text, bool bigEndian) {
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t c : text) {
    char low = static_cast<char>(c & 0xFF);
    char high = static_cast<char>(c >> 8);
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

std::string Get(const std::string& contents, const char* section, const char* key, uint32_t size = 255) {
  char buffer[300];
  uint32_t copied = ProfileGetString(contents, section, key, "DEF", buffer, size);
  EXPECT_EQ(buffer[copied], '\0');
  return std::string(buffer, copied);
}

struct ReadCase {
  const char* name;
  std::string contents;
  const char* key;
  std::string expected;
};

class ProfileEncodingRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileEncodingRead, ReadsAsAnsi) {
  EXPECT_EQ(Get(GetParam().contents, "S", GetParam().key), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ProfileEncodingRead,
    ::testing::Values(ReadCase{"Utf16Le", Utf16(u"[S]\r\na=x\u4E2Dy\u20AC\r\n", false), "a", "x?y\x80"},
                      ReadCase{"Utf16Be", Utf16(u"[S]\r\na=1\u00E9\r\n", true), "a", "1\xE9"},
                      ReadCase{"Utf16KeyInAnsi", Utf16(u"[S]\r\n\u20AC=5\r\n", false), "\x80", "5"},
                      ReadCase{"Utf16OddLastByte", Utf16(u"[S]\r\na=1\r\n", false) + "x", "a", "1"},
                      ReadCase{"Utf16Missing", Utf16(u"[S]\r\na=1\r\n", false), "zz", "DEF"},
                      ReadCase{"Utf8Bom", "\xEF\xBB\xBF[S]\r\na=Caf\xC3\xA9\r\n", "a", "Caf\xE9"},
                      ReadCase{"Utf8BomMalformed", "\xEF\xBB\xBF[S]\r\na=\xFF\xC3\r\nb=\xE4\xB8\xAD\r\n", "a", "??"},
                      ReadCase{"Utf8BomOutsideAnsi", "\xEF\xBB\xBF[S]\r\nb=\xE4\xB8\xAD\r\n", "b", "?"},
                      // Without a mark the bytes are ANSI, UTF-8 or not.
                      ReadCase{"Utf8WithoutBom", "[S]\r\na=\xC3\xA9\r\n", "a", "\xC3\xA9"}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

TEST(ProfileEncodingRead, CutsAndUnquotesLikeAnsi) {
  EXPECT_EQ(Get(Utf16(u"[S]\r\na=" + std::u16string(300, u'q') + u"\r\n", false), "S", "a"), std::string(254, 'q'));
  EXPECT_EQ(Get(Utf16(u"[S]\r\na=\"v\"\r\n", false), "S", "a"), "v");
  EXPECT_EQ(Get(Utf16(u"[S]\r\na=\u4E2D\u4E2D\u4E2D\r\n", false), "S", "a", 3), "??");
}

TEST(ProfileEncodingWrite, RewritesInTheFilesEncoding) {
  // A change rebuilds the file in its plain form, in UTF-16 as it was.
  EXPECT_EQ(ProfileWriteString(Utf16(u"[S]\r\n\r\n a = 1 \r\n;\u4E2D\r\n", false), "S", "b", "\x80\xE9"),
            Utf16(u"[S]\r\na=1\r\n;\u4E2D\r\nb=\u20AC\u00E9\r\n", false));
  EXPECT_EQ(ProfileWriteString(Utf16(u"[S]\r\na=1\r\n", true), "S", "b", "2"), Utf16(u"[S]\r\na=1\r\nb=2\r\n", true));
  // The same value changes nothing, byte for byte.
  const std::string same = Utf16(u"[S]\r\n\r\na = 1\r\n", false);
  EXPECT_EQ(ProfileWriteString(same, "S", "a", "1"), same);
  // A mark alone is an empty Unicode file.
  EXPECT_EQ(ProfileWriteString(std::string("\xFF\xFE"), "S", "a", "1"), Utf16(u"[S]\r\na=1\r\n", false));
  EXPECT_EQ(ProfileWriteString(std::string("\xEF\xBB\xBF"), "S", "a", "1"), "\xEF\xBB\xBF[S]\r\na=1\r\n");
  // UTF-8: what was malformed comes back as U+FFFD, the rest as it was, the new value converted.
  EXPECT_EQ(ProfileWriteString(std::string("\xEF\xBB\xBF[S]\r\na=\xFF\r\nb=\xE4\xB8\xAD\xF0\x9F\x98\x80\r\n"), "S", "c",
                               "\x80"),
            "\xEF\xBB\xBF[S]\r\na=\xEF\xBF\xBD\r\nb=\xE4\xB8\xAD\xF0\x9F\x98\x80\r\nc=\xE2\x82\xAC\r\n");
}

}  // namespace
}  // namespace irdesk
