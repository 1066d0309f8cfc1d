// Window titles compared as Windows compares them when it looks a window up by its title
// (FindWindowA): letter case aside, one 16-bit unit at a time, with the case pairs of Unicode's
// simple mappings that lead back to themselves ("a" and "A", "é" and "É", "д" and "Д"), and no
// rules of a language or locale. Long s and S, dotless i and I, final sigma and sigma, the Kelvin
// sign and k stay apart, as under Wine.
#pragma once

#include <string>
#include <string_view>

namespace irdesk {

// The unit that stands for unit and every unit that differs from it in case only: the upper-case
// partner of a lower-case letter of such a pair, else unit itself.
char16_t FoldTitleCase(char16_t unit);

// title with every unit folded.
std::u16string FoldTitleCase(std::u16string_view title);

// True when the two titles are the same, letter case aside.
bool TitlesMatch(std::u16string_view a, std::u16string_view b);

}  // namespace irdesk
