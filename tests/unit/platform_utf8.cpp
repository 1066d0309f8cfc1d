// The UTF-8 converters shared by the profile reader, the Linux backend and the sim.
#include <gtest/gtest.h>

#include <string>

#include "platform/common/utf8.h"

namespace irdesk {
namespace {

TEST(Utf8Test, FromTextAndBack) {
  struct Case {
    std::u16string text;
    std::string utf8;
  };
  const Case cases[] = {
      {u"Up:0\r\n", "Up:0\r\n"},
      {u"caf\u00e9 \u20ac", "caf\xc3\xa9 \xe2\x82\xac"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},
      {std::u16string(1, char16_t{0xD800}) + u"x", "\xef\xbf\xbdx"},  // an unpaired surrogate
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8FromText(c.text), c.utf8);
    EXPECT_EQ(TextFromUtf8(c.utf8), c.text[0] == 0xD800 ? u"\uFFFDx" : c.text);
  }
  EXPECT_EQ(TextFromUtf8("a\xff"
                         "b\xc3"),
            u"a\uFFFDb\uFFFD");                          // invalid and cut-off bytes
  EXPECT_EQ(TextFromUtf8("\xc0\xaf"), u"\uFFFD\uFFFD");  // an overlong form
}

}  // namespace
}  // namespace irdesk
