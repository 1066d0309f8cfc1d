// Window titles compared letter case aside, as Windows' lookup by title does (under Wine the
// win32 test title_lookup compares the rule with FindWindow for every unit of the BMP), and the
// sim's lookup that follows it.
#include <gtest/gtest.h>

#include <string>

#include "platform/common/title_case.h"
#include "platform/sim/sim_os.h"

namespace irdesk {
namespace {

TEST(TitleCase, TitlesMatchLetterCaseAsideAndNothingElse) {
  struct Case {
    std::u16string a, b;
    bool match;
  };
  const Case cases[] = {
      {u"tv", u"TV", true},
      {u"Vlc directx VIDEO", u"VLC DirectX video", true},
      {u"", u"", true},
      {u"TV ", u"TV", false},
      {u"T", u"TV", false},
      {u"T\u00e9l\u00e9 \u0161\u00ff", u"T\u00c9L\u00c9 \u0160\u0178", true},  // Windows-1252 letters
      {u"\u0434\u03b1\u0561", u"\u0414\u0391\u0531", true},                    // Cyrillic, Greek, Armenian
      {u"\u1f00\ua7c0\u10d0", u"\u1f08\ua7c1\u1c90", true},                    // Greek extended, newer pairs
      {u"\u01c6", u"\u01c4", true},                                            // dz with caron, both cases
      // Mappings that do not lead back, and nothing beyond case.
      {u"\u017f", u"S", false},       // long s
      {u"\u0131", u"I", false},       // dotless i
      {u"\u0130", u"i", false},       // I with dot
      {u"\u212a", u"k", false},       // Kelvin sign
      {u"\u03c2", u"\u03a3", false},  // final sigma
      {u"\u01c5", u"\u01c4", false},  // title-case Dz with caron
      {u"\u00df", u"SS", false},
      {u"\u00df", u"\u1e9e", false},
      {u"e\u0301", u"\u00c9", false},         // no normalisation
      {u"\U00010428", u"\U00010400", false},  // Deseret: units outside the BMP are not folded
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TitlesMatch(c.a, c.b), c.match) << std::string(c.a.begin(), c.a.end());
    EXPECT_EQ(TitlesMatch(c.b, c.a), c.match) << std::string(c.a.begin(), c.a.end());
  }
}

TEST(TitleCase, TheSimFindsWindowsAsWindowsDoes) {
  sim::SimOs sim;
  const Handle tv = sim.programs.AddTopLevelWindow("tv");
  const Handle vlc = sim.programs.AddTopLevelWindow("Vlc directx VIDEO");
  EXPECT_EQ(sim.programs.FindWindowA("TV"), tv);
  EXPECT_EQ(sim.programs.FindWindowA("VLC DirectX video"), vlc);
  EXPECT_EQ(sim.programs.FindWindowA("TV "), 0);
}

}  // namespace
}  // namespace irdesk
