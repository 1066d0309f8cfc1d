// PackedCodeTable: the code table's entries (Bits and Name of each) held in one block with an
// index of offsets, so that an entry costs its characters and two offsets and no allocation of its
// own. Bits take one byte a character while every character of every Bits fits in one (codes are
// the decoder's symbols, "0" and "1" and a few more), two otherwise; names two. The block never
// changes once built: copies share it, so a listing still being sent, or an index, keeps the table
// it began with when a reload replaces it.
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

// One entry as the table gives it: Name a view into the table's block (valid while a
// PackedCodeTable that shares the block lives), Bits a copy.
struct CodeEntryView {
  std::u16string_view Name;
  Text Bits;
};

// An entry's Bits where the table holds them: narrow (a byte a character) or wide.
class BitsInPlace {
 public:
  BitsInPlace(std::string_view narrow) : narrow_(narrow), size_(narrow.size()) {}            // NOLINT
  BitsInPlace(std::u16string_view wide) : wide_(wide), size_(wide.size()), isWide_(true) {}  // NOLINT
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char16_t operator[](size_t i) const { return isWide_ ? wide_[i] : static_cast<unsigned char>(narrow_[i]); }
  // The same characters as code. (Inline and without an early exit: the matcher's every lookup
  // ends here, and the loop vectorises.)
  bool Equals(std::u16string_view code) const {
    if (code.size() != size_) return false;
    if (isWide_) return wide_ == code;
    unsigned differ = 0;
    for (size_t i = 0; i < size_; ++i) differ |= code[i] ^ static_cast<unsigned char>(narrow_[i]);
    return differ == 0;
  }
  // The same characters as other: bytes or pairs of bytes compared at once when both hold the
  // same width, as the entries of one table do.
  bool Equals(const BitsInPlace& other) const {
    if (other.size_ != size_) return false;
    if (isWide_ == other.isWide_) return isWide_ ? wide_ == other.wide_ : narrow_ == other.narrow_;
    return isWide_ ? other.Equals(wide_) : Equals(other.wide_);
  }
  Text ToText() const;

 private:
  std::string_view narrow_;
  std::u16string_view wide_;
  size_t size_ = 0;
  bool isWide_ = false;
};

class PackedCodeTable {
 public:
  PackedCodeTable() = default;
  PackedCodeTable(std::initializer_list<CodeEntry> entries);
  PackedCodeTable(const std::vector<CodeEntry>& entries);  // NOLINT: a list of entries reads as a table

  size_t size() const { return block_ ? block_->nameOffsets.size() - 1 : 0; }
  bool empty() const { return size() == 0; }
  // Entry i (below size()).
  CodeEntryView operator[](size_t i) const { return {Name(i), Bits(i)}; }
  std::u16string_view Name(size_t i) const {
    const uint32_t begin = block_->nameOffsets[i];
    return std::u16string_view(block_->names).substr(begin, block_->nameOffsets[i + 1] - begin);
  }
  Text Bits(size_t i) const { return BitsAt(i).ToText(); }
  // Entry i's Bits without a copy.
  BitsInPlace BitsAt(size_t i) const {
    const uint32_t begin = block_->bitsOffsets[i];
    const uint32_t size = block_->bitsOffsets[i + 1] - begin;
    if (block_->wideBits) return std::u16string_view(block_->wide).substr(begin, size);
    return std::string_view(block_->narrow).substr(begin, size);
  }

  // Adds entries one by one; reserving the counts first makes each part of the block one
  // allocation.
  class Builder {
   public:
    void Reserve(size_t entries, size_t bitsCharacters, size_t nameCharacters);
    void Add(std::u16string_view bits, std::u16string_view name);
    PackedCodeTable Done();

   private:
    std::string narrow_;
    Text wide_;
    bool wideBits_ = false;
    Text names_;
    std::vector<uint32_t> bitsOffsets_ = {0};
    std::vector<uint32_t> nameOffsets_ = {0};
  };

 private:
  struct Block {
    std::string narrow;  // the Bits of entry 0, 1, ..., when wideBits is false
    Text wide;           // the same, when wideBits is true
    bool wideBits = false;
    Text names;                         // the Name of entry 0, 1, ...
    std::vector<uint32_t> bitsOffsets;  // where each entry's Bits begin, and the end: size() + 1
    std::vector<uint32_t> nameOffsets;  // the same for the names
  };

  std::shared_ptr<const Block> block_;
};

}  // namespace irdesk
