// irsim's script parser and report builder: the exact bytes of the reports, and that a press read
// by the program's own symbol decoder is looked up exactly once, complete, at the 23rd report.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "recognition/symbol_decoder.h"
#include "tools/irsim/reports.h"
#include "tools/irsim/script.h"

namespace irdesk::irsim {
namespace {

// Checks the builders that turn a code or a text into 64-byte reports, and the parser that turns a
// script into steps. Expected reports are given by their head bytes and compared as hex text, so a
// mismatch prints readable bytes. Press and repeat reports also run through the program's own
// ProcessCodeReport, with one RecognitionState carried from report to report, to show that layout
// and report count suit the decoder. The script tests then compare parsed steps with what the same
// builders return.
Report ReportOf(std::initializer_list<uint8_t> head) {
  Report report{};
  size_t i = 0;
  for (uint8_t byte : head) report[i++] = byte;
  return report;
}

std::string Repeated(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

// Cuts the four characters "out " off the line; a Report always has bytes, so they are there to
// cut.
std::string Hex(const Report& report) { return OutLine(report.data(), report.size()).substr(4); }

// What the decoder makes of a run of reports: the (ReportCounter, CurrentCode) of every report
// after which the matcher would search the table (a code not starting with "1", counter >= 23).
struct Lookup {
  int16_t counter;
  std::u16string code;
};

// The caller owns the state, so leftovers of an earlier press can be planted before the run and
// the end state read after it. The callback applies the matcher's condition without a table, which
// records when a search would happen and with which code.
std::vector<Lookup> Lookups(const std::vector<Report>& reports, RecognitionState& state) {
  std::vector<Lookup> lookups;
  for (const Report& report : reports) {
    uint8_t buffer[191] = {};  // the receiver's ReadBuffer, cleared before every read
    std::copy(report.begin(), report.end(), buffer);
    ProcessCodeReport(buffer, sizeof buffer, state, [&] {
      if (state.CurrentCode[0] != u'1' && state.ReportCounter >= 23) {
        lookups.push_back({state.ReportCounter, state.CurrentCode});
      }
    });
  }
  return lookups;
}

// The payload length 0x1C is 28: the reset byte 0x00 and 27 symbols, each sent as its digit plus
// one ('0' as 0x01, '1' as 0x02). The empty reports carry no symbols but still count, and bring
// the counter to the 23 that a lookup needs.
TEST(IrsimPress, DefaultCodeIsOneResetReportThen22EmptyOnes) {
  std::vector<Report> reports = PressReports("000101110110101100011011110");
  ASSERT_EQ(reports.size(), 23u);
  EXPECT_EQ(Hex(reports[0]),
            Hex(ReportOf({0x00, 0x1C, 0x00, 0x01, 0x01, 0x01, 0x02, 0x01, 0x02, 0x02, 0x02, 0x01, 0x02, 0x02, 0x01,
                          0x02, 0x01, 0x02, 0x02, 0x01, 0x01, 0x01, 0x02, 0x02, 0x01, 0x02, 0x02, 0x02, 0x02, 0x01})));
  for (size_t i = 1; i < reports.size(); ++i) EXPECT_EQ(Hex(reports[i]), Hex(Report{})) << i;
}

// Digit plus one holds beyond binary codes: 0, 8, 1, 2 become 01, 09, 02, 03, and the length is 5
// with the reset byte.
TEST(IrsimPress, SymbolsAboveOneUseTheirOwnByte) {
  std::vector<Report> reports = PressReports("0812");
  ASSERT_EQ(reports.size(), 23u);
  EXPECT_EQ(Hex(reports[0]), Hex(ReportOf({0x00, 0x05, 0x00, 0x01, 0x09, 0x02, 0x03})));
}

// Lengths around the report boundaries: 61 symbols fill the first report, 62 and 123 start the
// first and second continuation, 1425 needs all 22 continuation reports and no empty one.
class IrsimPressLength : public testing::TestWithParam<size_t> {};

// The longest press fits exactly: 61 symbols beside the reset byte, then 22 reports of 62, make
// 1425.
TEST_P(IrsimPressLength, DecoderLooksTheWholeCodeUpOnceAtTheLastReport) {
  std::string bits;
  // Gives digits 0 to 8, as 9 is refused. The first is '0', because Lookups skips codes that start
  // with '1'. The i / 5 term breaks the nine-symbol cycle of i * 7, so a chunk lost or put in the
  // wrong place changes the text.
  for (size_t i = 0; i < GetParam(); ++i) bits += static_cast<char>('0' + (i * 7 + i / 5) % 9);
  std::vector<Report> reports = PressReports(bits);
  ASSERT_EQ(reports.size(), 23u);
  for (const Report& report : reports) EXPECT_LE(report[1], kMaxPayload);

  RecognitionState state;
  state.CurrentCode = u"Up";  // left from an earlier match: the reset byte must clear it
  // Already past 23: if the reset did not restart the counter, the earlier reports would count as
  // lookups too and the single-lookup check would fail.
  state.ReportCounter = 40;
  std::vector<Lookup> lookups = Lookups(reports, state);
  ASSERT_EQ(lookups.size(), 1u) << "the code must be searched once, after its last symbol";
  EXPECT_EQ(lookups[0].counter, 23);
  // The current code keeps at most kMaxCurrentCode symbols: the rest of a longer press is dropped.
  const size_t kept = std::min(bits.size(), kMaxCurrentCode);
  EXPECT_EQ(lookups[0].code, std::u16string(bits.begin(), bits.begin() + static_cast<ptrdiff_t>(kept)));
}

// 1 is the shortest code accepted, 27 the length of the default code above, and kMaxPressSymbols
// the longest accepted; one symbol more is refused in the next test.
INSTANTIATE_TEST_SUITE_P(Boundaries, IrsimPressLength,
                         testing::Values(size_t{1}, size_t{27}, size_t{61}, size_t{62}, size_t{123}, size_t{124},
                                         kMaxPressSymbols));

// An empty code, a digit above 8, a blank inside and one symbol too many. Both functions must
// agree: PressCodeError gives a reason, and PressReports returns no reports at all, not a
// shortened press.
TEST(IrsimPress, RefusesCodesItCannotDeliver) {
  for (std::string bits :
       {std::string(), std::string("0129"), std::string("01 0"), std::string(kMaxPressSymbols + 1, '0')}) {
    EXPECT_FALSE(PressCodeError(bits).empty()) << bits.size();
    EXPECT_TRUE(PressReports(bits).empty()) << bits.size();
  }
}

TEST(IrsimRepeat, IsAResetThenSymbolOneAcceptedAsARepeat) {
  EXPECT_EQ(Hex(RepeatReport()), Hex(ReportOf({0x00, 0x02, 0x00, 0x02})));

  // Right after a press, the decoder sees "1" with counter 1: the matcher's repeat branch.
  RecognitionState state;
  std::vector<Report> reports = PressReports("0110");
  reports.push_back(RepeatReport());
  EXPECT_EQ(Lookups(reports, state).size(), 1u);
  EXPECT_EQ(state.CurrentCode, u"1");
  EXPECT_EQ(state.ReportCounter, 1);
}

TEST(IrsimText, SplitsIntoReportsOf62BytesKeepingEveryByte) {
  struct Case {
    std::string text;
    std::vector<size_t> lengths;
  };
  std::string bytes;
  // All byte values but 0, 255 in total. The two cuts below overlap, 0 to 129 and 120 to 254, so
  // together they send each value: 130 splits as 62 + 62 + 6, and 135 as 62 + 62 + 11.
  for (int i = 1; i < 256; ++i) bytes += static_cast<char>(i);
  for (const Case& c : std::vector<Case>{{"AB", {2}},
                                         {std::string(62, 'x'), {62}},
                                         {std::string(63, 'x'), {62, 1}},
                                         {bytes.substr(0, 130), {62, 62, 6}},
                                         {bytes.substr(120), {62, 62, 11}},
                                         {"", {}}}) {
    std::vector<Report> reports = TextReports(c.text);
    ASSERT_EQ(reports.size(), c.lengths.size()) << c.text;
    std::string joined;
    for (size_t i = 0; i < reports.size(); ++i) {
      EXPECT_EQ(reports[i][0], kInputReportId);
      EXPECT_EQ(reports[i][1], c.lengths[i]);
      joined.append(reinterpret_cast<const char*>(&reports[i][2]), reports[i][1]);
      // Bytes after the payload must be zero, so nothing of a longer report before it shows
      // through.
      for (size_t j = 2 + reports[i][1]; j < reports[i].size(); ++j) EXPECT_EQ(reports[i][j], 0) << j;
    }
    EXPECT_EQ(joined, c.text);
  }
}

TEST(IrsimOutLine, IsUpperCaseHexSeparatedByBlanks) {
  Report report = ReportOf({0xFD, 0x00, 0x00, 0x12, 0xC0});
  std::string line = OutLine(report.data(), report.size());
  EXPECT_EQ(line.substr(0, 19), "out FD 00 00 12 C0 ");
  // "out" is 3 characters, and each of the 64 bytes adds a blank and two digits, so the line has
  // no trailing blank and an empty report gives the bare word.
  EXPECT_EQ(line.size(), 3 + 64 * 3u);
  EXPECT_EQ(OutLine(nullptr, 0), "out");
}

TEST(IrsimScript, TurnsEveryCommandIntoItsSteps) {
  // One-digit bytes are accepted beside two-digit ones, so " 1" is 0x01.
  std::string lastLine = "report" + Repeated(" 1", 63) + " 02";  // 64 bytes, no line end after it
  ParsedScript script = ParseScript(
      "# a comment line\n"
      "\n"
      "  report 05 3 fF # id 5, count 3\r\n"
      "press 01\n"
      "repeat\t# held\n"
      "text a # b \n"
      "wait 250\n"
      "unplug\n"
      "wait 0\n"
      "plug\n" +
      lastLine);
  ASSERT_EQ(script.errorLine, 0) << script.error;
  // The press alone makes 23 steps, the other eight commands one each: 31 steps, at indexes 0 to
  // 30. Comment and empty lines make none.
  ASSERT_EQ(script.steps.size(), 1 + 23 + 1 + 1 + 1 + 1 + 1 + 1 + 1u);

  const std::vector<Step>& steps = script.steps;
  EXPECT_EQ(steps[0].line, 3);
  EXPECT_EQ(Hex(steps[0].report), Hex(ReportOf({0x05, 0x03, 0xFF})));
  for (size_t i = 1; i <= 23; ++i) {
    EXPECT_EQ(steps[i].kind, StepKind::kSend);
    EXPECT_EQ(steps[i].line, 4);
    EXPECT_EQ(Hex(steps[i].report), Hex(PressReports("01")[i - 1]));
  }
  EXPECT_EQ(Hex(steps[24].report), Hex(RepeatReport()));
  EXPECT_EQ(Hex(steps[25].report), Hex(ReportOf({0x00, 0x06, 'a', ' ', '#', ' ', 'b', ' '})))
      << "the text is the rest of the line, '#' and trailing blanks included";
  EXPECT_EQ(steps[26].kind, StepKind::kWait);
  EXPECT_EQ(steps[26].waitMs, 250u);
  EXPECT_EQ(steps[27].kind, StepKind::kUnplug);
  // A wait is allowed while the receiver is unplugged; only commands that send are refused there.
  EXPECT_EQ(steps[28].waitMs, 0u);
  EXPECT_EQ(steps[29].kind, StepKind::kPlug);
  EXPECT_EQ(steps[30].line, 11);
  EXPECT_EQ(steps[30].report[0], 0x01);
  EXPECT_EQ(steps[30].report[63], 0x02);
}

TEST(IrsimScript, RefusesTheFirstBadLineWithItsNumber) {
  struct Case {
    std::string script;
    int line;
    std::string error;  // a part of the message
  };
  // Commands are case-sensitive, and the blank after "text" is a separator, not a string.
  // 2147483648 is one more than a signed 32-bit integer holds. The last row has two bad lines and
  // reports only the first, counting the comment line and CRLF line ends correctly.
  for (const Case& c : std::vector<Case>{
           {"pres 01", 1, "unknown command 'pres'"},
           {"wait 10\nPRESS 01", 2, "unknown command"},
           {"report", 1, "report needs"},
           {"report 100", 1, "'100' is not a hex byte"},
           {"report 0g", 1, "not a hex byte"},
           {"press", 1, "press needs one code"},
           {"press 01 10", 1, "press needs one code"},
           {"press 019", 1, "symbol '9'"},
           {"press " + std::string(kMaxPressSymbols + 1, '1'), 1, "longer than"},
           {"repeat 2", 1, "repeat takes no argument"},
           {"text", 1, "text needs a string"},
           {"text ", 1, "text needs a string"},
           {"wait", 1, "wait needs"},
           {"wait -5", 1, "not a time"},
           {"wait 2147483648", 1, "too long"},
           {"plug", 1, "plug without an unplug"},
           {"unplug\nunplug", 2, "already unplugged"},
           {"unplug\nwait 5\nrepeat", 3, "while the receiver is unplugged"},
           {"unplug\ntext x", 2, "while the receiver is unplugged"},
           {"unplug\nplug x", 2, "plug takes no argument"},
           {"# fine\r\nwait 1\r\nbogus\r\nmore bogus", 3, "unknown command 'bogus'"},
       }) {
    ParsedScript script = ParseScript(c.script);
    EXPECT_EQ(script.errorLine, c.line) << c.script;
    EXPECT_NE(script.error.find(c.error), std::string::npos) << c.script << " -> " << script.error;
    // One bad line voids the whole script: the valid "wait 10" ahead of a bad second line leaves
    // no step either.
    EXPECT_TRUE(script.steps.empty()) << c.script;
  }
}

TEST(IrsimScript, AcceptsReportsUpTo64Bytes) {
  std::string bytes64 = Repeated(" 7f", 64);
  ParsedScript good = ParseScript("report" + bytes64);
  ASSERT_EQ(good.errorLine, 0) << good.error;
  EXPECT_EQ(good.steps[0].report[63], 0x7F);

  // The 65th byte is an error and is not cut off silently; the message gives the count found.
  ParsedScript tooLong = ParseScript("report" + bytes64 + " 00");
  EXPECT_EQ(tooLong.errorLine, 1);
  EXPECT_NE(tooLong.error.find("65 bytes"), std::string::npos) << tooLong.error;
}

TEST(IrsimScript, TheBundledDemoIsAValidScript) {
  // Binary mode hands the parser the file's line ends unchanged.
  std::ifstream file(IRDESK_SOURCE_DIR "/demo/demo.irsim", std::ios::binary);
  ASSERT_TRUE(file.good());
  std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  ParsedScript demo = ParseScript(text);
  EXPECT_EQ(demo.errorLine, 0) << demo.error;
  EXPECT_FALSE(demo.steps.empty());
}

}  // namespace
}  // namespace irdesk::irsim
