// CodeIndex on a table of the largest size, with many equal Bits and Bits that share their hash
// slot: every code finds the lowest index that holds it, and codes not in the table find nothing.
#include "recognition/code_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognition/recognition_state.h"

namespace irdesk {
namespace {

Text BitsOf(int value) {
  Text bits;
  for (int k = 0; k < 15; ++k) bits += (value >> k) & 1 ? u'1' : u'0';
  return bits;
}

TEST(CodeIndex, LowestIndexOfEveryCodeInAFullTable) {
  // 32767 entries: index i holds code i / 3, so every code appears three times in a row, and the
  // entries with i % 1000 == 7 have no Bits.
  std::vector<CodeEntry> table(32767);
  for (int i = 0; i < 32767; ++i) table[static_cast<size_t>(i)].Bits = i % 1000 == 7 ? Text() : BitsOf(i / 3);
  CodeIndex index;
  index.Build(table);

  size_t expectedCount = 0;
  for (int code = 0; code <= 32766 / 3; ++code) {
    int lowest = -1;
    for (int i = 3 * code; i < 3 * code + 3 && i < 32767; ++i) {
      if (i % 1000 != 7) {
        lowest = i;
        break;
      }
    }
    ASSERT_GE(lowest, 0);
    ++expectedCount;
    ASSERT_EQ(index.Find(BitsOf(code)), lowest) << code;
  }
  EXPECT_EQ(index.size(), expectedCount);

  const Text misses[] = {u"", BitsOf(32766 / 3 + 1), BitsOf(5) + u"0", BitsOf(5).substr(1), u"2", Text(300, u'0')};
  for (const Text& miss : misses) EXPECT_EQ(index.Find(miss), -1) << std::string(miss.begin(), miss.end());
}

TEST(CodeIndex, EmptyAndRebuiltIndex) {
  CodeIndex index;
  EXPECT_EQ(index.Find(u"0"), -1);  // never built
  index.Build({{u"A", u"01"}});
  index.Build({});
  EXPECT_EQ(index.Find(u"01"), -1);  // a rebuild forgets the old table
  index.Build({{u"A", u""}, {u"B", u"01"}});
  EXPECT_EQ(index.Find(u"01"), 1);
  EXPECT_EQ(index.size(), 1u);
}

TEST(CodeIndex, BitsBeyondOneByteAndTheirNeighbours) {
  // The table keeps Bits a byte a character until one needs two: a code must never match by a
  // character cut to its low byte (0x130 is not "0", 0x100 is not NUL), before or after the
  // switch, and the entries before the switch still read and match as they were.
  struct Row {
    std::vector<CodeEntry> table;
    Text code;
    int16_t expected;
  };
  const std::vector<CodeEntry> narrow = {{u"A", u"01"}, {u"B", u"\u00ff1"}, {u"C", Text(1, u'\0') + u"1"}};
  const std::vector<CodeEntry> wide = {{u"A", u"01"}, {u"B", u"0\u20ac"}, {u"C", u"01"}, {u"D", u"\u00ff1"}};
  const Row rows[] = {
      {narrow, u"01", 0},       {narrow, u"\u00ff1", 1},  {narrow, Text(1, u'\0') + u"1", 2},
      {narrow, u"\u01301", -1}, {narrow, u"\u01ff1", -1}, {narrow, u"\u01001", -1},
      {wide, u"01", 0},         {wide, u"0\u20ac", 1},    {wide, u"\u00ff1", 3},
      {wide, u"0\u00ac", -1},   {wide, u"\u01301", -1},
  };
  for (const Row& row : rows) {
    const PackedCodeTable table(row.table);
    CodeIndex index;
    index.Build(table);
    EXPECT_EQ(index.Find(row.code), row.expected) << std::string(row.code.begin(), row.code.end());
    for (size_t i = 0; i < row.table.size(); ++i) {
      EXPECT_EQ(table.Bits(i), row.table[i].Bits) << i;
      EXPECT_EQ(table.Name(i), row.table[i].Name) << i;
      EXPECT_EQ(index.FindBitsOf(i), i == 2 && row.table.size() == 4 ? 0 : static_cast<int16_t>(i)) << i;
    }
  }
}

}  // namespace
}  // namespace irdesk
