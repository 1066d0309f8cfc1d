// CodeIndex: from a code to the lowest index of the code table whose Bits equal it, at a cost that
// does not depend on the size of the table (an open-addressing hash table built once at load).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/os.h"

namespace irdesk {

struct CodeEntry;

class CodeIndex {
 public:
  // Indexes table: each non-empty Bits maps to the lowest index that holds it. Empty Bits are left
  // out (the matcher never looks up an empty code). table may hold at most 32767 entries.
  void Build(const std::vector<CodeEntry>& table);
  // The lowest index whose Bits equal code exactly (same length, same character codes), or -1.
  int16_t Find(std::u16string_view code) const;
  // The number of distinct Bits indexed.
  size_t size() const { return count_; }

 private:
  struct Slot {
    uint32_t hash = 0;
    int16_t index = -1;  // -1: empty
    Text bits;
  };
  static uint32_t Hash(std::u16string_view code);

  std::vector<Slot> slots_;  // a power of two in size, at most half full
  size_t count_ = 0;
  size_t longest_ = 0;  // a longer code cannot match: no hashing needed
};

}  // namespace irdesk
