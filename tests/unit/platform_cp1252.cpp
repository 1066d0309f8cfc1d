// Windows-1252, the code page of the Linux build and of the sim: every byte and back, the five
// undefined bytes as their own code points, and the characters that have no byte.
#include <gtest/gtest.h>

#include <string>

#include "platform/common/cp1252.h"

namespace irdesk {
namespace {

TEST(Cp1252Test, EveryByteToTextAndBack) {
  std::string all(256, '\0');
  for (int b = 0; b < 256; ++b) all[b] = static_cast<char>(b);
  const std::u16string text = Cp1252ToText(all);
  ASSERT_EQ(text.size(), 256u);
  std::string back;
  ASSERT_TRUE(Cp1252FromText(text, back));
  EXPECT_EQ(back, all);

  struct Case {
    unsigned char byte;
    char16_t character;
  };
  const Case cases[] = {
      {0x41, u'A'},   {0x80, 0x20AC}, {0x81, 0x0081}, {0x8A, 0x0160}, {0x8D, 0x008D}, {0x90, 0x0090},
      {0x9D, 0x009D}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF},
  };
  for (const Case& c : cases) EXPECT_EQ(text[c.byte], c.character) << int{c.byte};
}

TEST(Cp1252Test, CharacterWithoutAByteFailsAndLeavesTheResult) {
  // U+0080 and U+009F stand for no byte (0x80 is the euro sign, 0x9F Y with diaeresis); nor do
  // characters beyond the code page, wherever in the text they stand.
  for (const std::u16string& text : {std::u16string(u"a\u0080"), std::u16string(u"\u009Fb"),
                                     std::u16string(u"caf\u00e9 \u0100"), std::u16string(u"\u20AD\u20AC")}) {
    std::string out = "kept";
    EXPECT_FALSE(Cp1252FromText(text, out));
    EXPECT_EQ(out, "kept");
  }
  std::string out;
  ASSERT_TRUE(Cp1252FromText(u"\u20AC 5, caf\u00e9 \u2122", out));
  EXPECT_EQ(out, "\x80 5, caf\xe9 \x99");
}

}  // namespace
}  // namespace irdesk
