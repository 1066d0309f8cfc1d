// What irsim prints for the baud configuration report that every receiver start sends.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include "tools/irsim/reports.h"

namespace irdesk::e2e {

inline std::string BaudLine(uint32_t baud) {
  uint8_t report[64];
  std::fill(std::begin(report), std::end(report), 0xCC);
  report[0] = 0xFD;
  for (int i = 0; i < 4; ++i) report[1 + i] = static_cast<uint8_t>(baud >> (24 - 8 * i));
  return irsim::OutLine(report, sizeof report);
}

}  // namespace irdesk::e2e
