// LoadCodeTable: the entries read from section "Codes" of Settings.ini, the default for missing
// keys, the split at the first ";", and what becomes of values and a "Max" the table cannot use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/common/cp1252.h"
#include "platform/sim/sim_os.h"
#include "recognition/matcher.h"

namespace irdesk {
namespace {

constexpr char kSettings[] = "C:\\irdesk\\Settings.ini";
constexpr char16_t kUpBits[] = u"000101110110101100011011110";

class CodeTableTest : public ::testing::Test {
 protected:
  sim::SimOs sim;
  ScopedOs use{sim};
  RecognitionState state;

  void Load(int16_t codeMax, const std::string& codes) {
    if (!codes.empty()) sim.SetFile(kSettings, "[Settings]\r\nLeft=0\r\n[Codes]\r\n" + codes);
    state.CodeMax = codeMax;
    LoadCodeTable(state);
  }
  void ExpectEntry(size_t i, const Text& bits, const Text& name) {
    ASSERT_LT(i, state.CodeTable.size());
    EXPECT_EQ(state.CodeTable[i].Bits, bits) << i;
    EXPECT_EQ(state.CodeTable[i].Name, name) << i;
  }
};

TEST_F(CodeTableTest, WithoutSettingsFileOneEntryUp) {
  Load(0, "");
  ASSERT_EQ(state.CodeTable.size(), 1u);
  ExpectEntry(0, kUpBits, u"Up");
  EXPECT_EQ(state.IndexByBits.size(), 1u);
  EXPECT_EQ(state.IndexByBits.Find(kUpBits), 0);
}

TEST_F(CodeTableTest, KeysInDecimalAndMissingOnesTakeTheDefault) {
  Load(3, "0=0101;A\r\n2=0202;C\r\n02=0303;X\r\n");
  ASSERT_EQ(state.CodeTable.size(), 4u);
  ExpectEntry(0, u"0101", u"A");
  ExpectEntry(1, kUpBits, u"Up");
  ExpectEntry(2, u"0202", u"C");
  ExpectEntry(3, kUpBits, u"Up");
  EXPECT_EQ(state.IndexByBits.Find(kUpBits), 1);  // the lowest of the two defaults
  // Each key is read once, in increasing order, with the default entry.
  std::vector<sim::Call> reads = sim.CallsNamed("GetPrivateProfileStringA");
  ASSERT_EQ(reads.size(), 4u);
  for (size_t i = 0; i < reads.size(); ++i) {
    EXPECT_EQ(reads[i].args, "Codes, " + std::to_string(i) + ", 000101110110101100011011110;Up, 255, " + kSettings);
  }
}

TEST_F(CodeTableTest, ValuesSplitAtTheFirstSeparator) {
  struct Row {
    const char* value;
    Text bits;
    Text name;
  };
  // Without ";" (an empty value too) the entry defines no button: empty Bits and Name.
  const std::vector<Row> rows = {
      {"a;b;c", u"a", u"b;c"},
      {";x", u"", u"x"},
      {"0101;", u"0101", u""},
      {";", u"", u""},
      {"0101", u"", u""},
      {"", u"", u""},
      {"0101;Volume +", u"0101", u"Volume +"},
  };
  std::string codes;
  for (size_t i = 0; i < rows.size(); ++i) codes += std::to_string(i) + "=" + rows[i].value + "\r\n";
  Load(static_cast<int16_t>(rows.size() - 1), codes);
  ASSERT_EQ(state.CodeTable.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) ExpectEntry(i, rows[i].bits, rows[i].name);
  // Empty Bits are never looked up; "0101" belongs to row 2, not to the entry without a separator.
  EXPECT_EQ(state.IndexByBits.Find(u""), -1);
  EXPECT_EQ(state.IndexByBits.Find(u"0101"), 2);
}

TEST_F(CodeTableTest, EntryWithoutSeparatorNeverMatches) {
  Load(0, "0=0101\r\n");
  int16_t repeatCount = 0;
  std::vector<Text> lines;
  state.ShowNotMatchingFlag = 1;
  state.CurrentCode = u"0101";
  state.ReportCounter = 23;
  Cp1252Codec codec;
  MatchCode(
      state, repeatCount, [&](const Text& mess, const ButtonEvent*) { lines.push_back(mess); }, codec,
      [](const Text&) {});
  EXPECT_EQ(lines, std::vector<Text>{u"not match '0101'\r\n"});
}

TEST_F(CodeTableTest, MaxOutsideTheUsableRangeIsClamped) {
  struct Row {
    int16_t codeMax;
    int16_t expectMax;
  };
  for (Row row : {Row{-1, 0}, Row{-32768, 0}, Row{32767, 32766}}) {
    SCOPED_TRACE(row.codeMax);
    sim.ClearCalls();
    Load(row.codeMax, "0=0101;A\r\n");
    EXPECT_EQ(state.CodeMax, row.expectMax);
    ASSERT_EQ(state.CodeTable.size(), static_cast<size_t>(row.expectMax) + 1);
    ExpectEntry(0, u"0101", u"A");
    ExpectEntry(state.CodeTable.size() - 1, row.expectMax == 0 ? u"0101" : kUpBits, row.expectMax == 0 ? u"A" : u"Up");
    EXPECT_EQ(sim.Count("GetPrivateProfileStringA"), state.CodeTable.size());
  }
}

}  // namespace
}  // namespace irdesk
