// What the end-to-end tests of held and paced buttons share on both builds: irsim's script of a
// held button, and the check of the gaps between the actions of paced repeats.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace irdesk::e2e {

// irsim's script for a button held for `repeats` repeats, one every 110 ms as a remote sends them.
inline std::string HeldFor(const char* bits, int repeats) {
  std::string script = std::string("press ") + bits + "\n";
  for (int i = 0; i < repeats; ++i) script += "wait 110\nrepeat\n";
  return script;
}

// The gaps between a paced button's actions as the test saw them arrive (the press first): the
// first repeat's no sooner than delay after the press, then each no sooner than rate after the one
// before; and each within one repeat (110 ms) of its time. The test reads the input a little after
// irdesk acts, and a loaded machine delays both: a gap may look up to 40 ms shorter or 150 ms
// longer than irdesk's own.
inline void ExpectPacedGaps(const std::vector<std::chrono::milliseconds>& gaps, std::chrono::milliseconds delay,
                            std::chrono::milliseconds rate, size_t fewest, size_t most) {
  using namespace std::chrono_literals;
  ASSERT_GE(gaps.size(), fewest);
  ASSERT_LE(gaps.size(), most);
  for (size_t i = 0; i < gaps.size(); ++i) {
    const std::chrono::milliseconds least = i == 0 ? delay : rate;
    EXPECT_GE(gaps[i], least - 40ms) << "gap " << i;
    EXPECT_LE(gaps[i], least + 110ms + 150ms) << "gap " << i;
  }
}

}  // namespace irdesk::e2e
