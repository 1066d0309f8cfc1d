// A learned button's entry in Settings.ini: which names are refused and why, and the two writes
// that add the entry without ever leaving a table that reads otherwise than before or after.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_os.h"
#include "settings/code_entry.h"

namespace irdesk {
namespace {

// Checks how a button name is screened and how its entry is written, against a simulated system
// whose file and recorded calls can be read back. Each test sets up its own SimOs and ScopedOs
// before it calls the code, so files and call records are not shared. The path exists in two forms
// because the sim takes a byte string and AddCodeEntry takes Text.
const std::string kFile = "C:\\irdesk\\Settings.ini";
const Text kFileText = u"C:\\irdesk\\Settings.ini";

TEST(CodeEntryName, RefusesWhatTheFileOrTheMatcherCannotKeep) {
  sim::SimOs sim;
  ScopedOs use(sim);
  struct Row {
    Text name;
    Text reasonHolds;  // empty: accepted
  };
  // At 252 characters a name still leaves room for one bit and the ";" within the 254 characters
  // that ReadIni returns.
  const std::vector<Row> rows = {
      {u"Mute", u""},
      {u"Vol+ ;2 [x] \u00e9", u""},  // ";", blanks, brackets and Windows-1252 letters are kept
      {u"", u"empty"},
      {u"Line\r\nbreak", u"line break"},
      {u"Line\nbreak", u"line break"},
      {u"Tab\there", u"control character"},
      {u"Ch:1", u"\":\""},
      {u"A=B", u"\"=\""},
      {u"10", u"begin with \"1\""},
      {u"\u65e5\u672c", u"cannot keep"},  // no Windows-1252 byte
      {Text(253, u'x'), u"longer than 252"},
      {Text(252, u'x'), u""},
  };
  for (const Row& row : rows) {
    const Text reason = NameRefusal(row.name);
    // Searching for an empty text succeeds at position 0 in any reason, so accepted names need
    // their own exact check.
    if (row.reasonHolds.empty()) {
      EXPECT_EQ(reason, u"") << row.name.size();
    } else {
      EXPECT_NE(reason.find(row.reasonHolds), Text::npos) << row.name.size();
    }
  }
  EXPECT_EQ(TrimmedName(u" \tMute \t"), u"Mute");
  EXPECT_EQ(TrimmedName(u"Vol up"), u"Vol up");
}

TEST(CodeEntryWrite, WritesTheEntryBeyondMaxFirstThenRaisesMax) {
  sim::SimOs sim;
  ScopedOs use(sim);
  sim.SetFile(kFile, "; kept\r\n[Codes]\r\nMax=1\r\n0=0101;Up\r\n1=0110;Down\r\n[COM]\r\nBaud=4800\r\n");
  // The second argument is the present Max, the highest index in use, so the new entry gets index
  // 2.
  ASSERT_EQ(AddCodeEntry(kFileText, 1, u"0111", u"Mute"), EntryWrite::kWritten);
  const auto writes = sim.CallsNamed("WritePrivateProfileStringA");
  ASSERT_EQ(writes.size(), 2u);
  // After this write alone Max is still 1 and entry 2 lies outside the table. In the reverse
  // order, a failure between the two would leave Max pointing at an entry that does not exist.
  EXPECT_EQ(writes[0].args, "Codes, 2, 0111;Mute, " + kFile);
  EXPECT_EQ(writes[1].args, "Codes, Max, 2, " + kFile);
  EXPECT_EQ(*sim.File(kFile),
            "; kept\r\n[Codes]\r\nMax=2\r\n0=0101;Up\r\n1=0110;Down\r\n2=0111;Mute\r\n[COM]\r\nBaud=4800\r\n");
}

TEST(CodeEntryWrite, AFailedWriteSaysWhichAndChangesNoTable) {
  sim::SimOs sim;
  ScopedOs use(sim);
  const std::string before = "[Codes]\r\nMax=0\r\n0=0101;Up\r\n";
  sim.SetFile(kFile, before);
  sim.profiles.failProfileWrites = true;
  EXPECT_EQ(AddCodeEntry(kFileText, 0, u"0111", u"Mute"), EntryWrite::kEntryFailed);
  EXPECT_EQ(sim.Count("WritePrivateProfileStringA"), 1u) << "Max is not raised after a failed entry";
  EXPECT_EQ(*sim.File(kFile), before);
}

}  // namespace
}  // namespace irdesk
