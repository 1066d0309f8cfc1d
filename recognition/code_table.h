// PackedCodeTable: the code table's entries (Bits and Name of each) held in one block of
// characters with an index of offsets, so that an entry costs its characters and two offsets and
// no allocation of its own. The block never changes once built: copies share it, so a listing that
// is still being sent, or an index, keeps the table it began with when a reload replaces it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os.h"

namespace irdesk {

// One entry as it is given (tests, the settings' values split).
struct CodeEntry {
  Text Name;
  Text Bits;
};

// One entry as the table holds it: views into the table's block, valid while a PackedCodeTable
// that shares that block lives.
struct CodeEntryView {
  std::u16string_view Name;
  std::u16string_view Bits;
};

class PackedCodeTable {
 public:
  PackedCodeTable() = default;
  PackedCodeTable(std::initializer_list<CodeEntry> entries);
  PackedCodeTable(const std::vector<CodeEntry>& entries);  // NOLINT: a list of entries reads as a table

  size_t size() const { return block_ ? (block_->offsets.size() - 1) / 2 : 0; }
  bool empty() const { return size() == 0; }
  // Entry i (below size()).
  CodeEntryView operator[](size_t i) const { return {Name(i), Bits(i)}; }
  std::u16string_view Bits(size_t i) const { return Piece(2 * i); }
  std::u16string_view Name(size_t i) const { return Piece(2 * i + 1); }

  // Adds entries one by one; reserving the exact counts first makes the block and the offsets one
  // allocation each.
  class Builder {
   public:
    void Reserve(size_t entries, size_t characters);
    void Add(std::u16string_view bits, std::u16string_view name);
    PackedCodeTable Done();

   private:
    Text chars_;
    std::vector<uint32_t> offsets_ = {0};
  };

 private:
  struct Block {
    Text chars;                     // Bits then Name of entry 0, of entry 1, ...
    std::vector<uint32_t> offsets;  // where each piece begins, and the end: 2 * size() + 1
  };
  std::u16string_view Piece(size_t piece) const {
    const uint32_t begin = block_->offsets[piece];
    return std::u16string_view(block_->chars).substr(begin, block_->offsets[piece + 1] - begin);
  }

  std::shared_ptr<const Block> block_;
};

}  // namespace irdesk
