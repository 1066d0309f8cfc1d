// The percentile the harnesses print: the value at rank p of 100, rounded to the nearest rank.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace irdesk::bench {

inline double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const size_t index = static_cast<size_t>(p / 100.0 * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

}  // namespace irdesk::bench
