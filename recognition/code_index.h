// CodeIndex: from a code to the lowest index of the code table whose Bits equal it, at a cost that
// does not depend on the size of the table (an open-addressing hash table built once at load). A
// slot holds only an entry's index and part of its hash: the Bits are compared in the table,
// which the index shares, so the index adds a few bytes per entry and no copy of any code.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "recognition/code_table.h"

namespace irdesk {

class CodeIndex {
 public:
  // Indexes table (and keeps a share of it): each non-empty Bits maps to the lowest index that
  // holds it. Empty Bits are left out (the matcher never looks up an empty code). table may hold
  // at most 32767 entries.
  void Build(const PackedCodeTable& table);
  // The lowest index whose Bits equal code exactly (same length, same character codes), or -1.
  int16_t Find(std::u16string_view code) const;
  // The lowest index whose Bits equal those of entry (of the table indexed), or -1 for an entry
  // with empty Bits: entry itself when it is the first of its Bits.
  int16_t FindBitsOf(size_t entry) const;
  // The number of distinct Bits indexed.
  size_t size() const { return count_; }

 private:
  struct Slot {
    uint16_t tag = 0;    // the hash's high half: most unequal codes differ here
    int16_t index = -1;  // -1: empty
  };
  template <typename Code>
  static uint32_t Hash(const Code& code);
  template <typename Code>
  int16_t FindCode(const Code& code) const;

  PackedCodeTable table_;
  std::vector<Slot> slots_;  // a power of two in size, at most half full
  size_t count_ = 0;
  size_t longest_ = 0;  // a longer code cannot match: no hashing needed
};

}  // namespace irdesk
