/*
 * Folds each 16-bit unit to one representative of its case pair, ASCII by arithmetic and the rest
 * through a table of runs, and matches two titles when their lengths and folded units agree.
 */
#include "platform/common/title_case.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace irdesk {
namespace {

struct FoldRun {
  char16_t first;
  char16_t last;
  uint8_t stride;
  int32_t offset;
};

constexpr FoldRun kFoldRuns[] = {
#include "platform/common/title_case_table.inc"
};

}  // namespace

char16_t FoldTitleCase(char16_t unit) {
  if (unit < 0x80) return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 32) : unit;
  // The runs must ascend by first: the search stops at the first run beginning beyond unit, so
  // only the run before it can hold unit.
  const FoldRun* run = std::upper_bound(std::begin(kFoldRuns), std::end(kFoldRuns), unit,
                                        [](char16_t u, const FoldRun& r) { return u < r.first; });
  if (run == std::begin(kFoldRuns)) return unit;
  --run;
  // With a stride of 2, a run folds first, first + 2 and so on up to last, and leaves the units
  // between alone.
  if (unit > run->last || (unit - run->first) % run->stride != 0) return unit;
  return static_cast<char16_t>(unit + run->offset);
}

std::u16string FoldTitleCase(std::u16string_view title) {
  std::u16string folded(title);
  for (char16_t& unit : folded) unit = FoldTitleCase(unit);
  return folded;
}

bool TitlesMatch(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
           return FoldTitleCase(x) == FoldTitleCase(y);
         });
}

}  // namespace irdesk
