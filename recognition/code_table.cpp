/*
 * Packs code entries into the one block that a PackedCodeTable reads from. Both constructors go
 * through PackAll, which measures the entries, reserves once and feeds a Builder. Add appends each
 * entry's characters and records where they end, so entry i runs from offset i to offset i + 1.
 * Done moves the pieces into the block.
 */
#include "recognition/code_table.h"

#include <utility>

namespace irdesk {
namespace {

template <typename Entries>
PackedCodeTable PackAll(const Entries& entries) {
  size_t bits = 0;
  size_t names = 0;
  for (const CodeEntry& entry : entries) {
    bits += entry.Bits.size();
    names += entry.Name.size();
  }
  PackedCodeTable::Builder builder;
  builder.Reserve(entries.size(), bits, names);
  for (const CodeEntry& entry : entries) builder.Add(entry.Bits, entry.Name);
  return builder.Done();
}

}  // namespace

Text BitsInPlace::ToText() const {
  if (isWide_) return Text(wide_);
  Text text(size_, u'\0');
  // Through unsigned char, since a signed char would turn byte 0xE9 into 0xFFE9.
  for (size_t i = 0; i < size_; ++i) text[i] = static_cast<unsigned char>(narrow_[i]);
  return text;
}

PackedCodeTable::PackedCodeTable(std::initializer_list<CodeEntry> entries) : PackedCodeTable(PackAll(entries)) {}

PackedCodeTable::PackedCodeTable(const std::vector<CodeEntry>& entries) : PackedCodeTable(PackAll(entries)) {}

void PackedCodeTable::Builder::Reserve(size_t entries, size_t bitsCharacters, size_t nameCharacters) {
  narrow_.reserve(bitsCharacters);
  names_.reserve(nameCharacters);
  bitsOffsets_.reserve(entries + 1);
  nameOffsets_.reserve(entries + 1);
}

void PackedCodeTable::Builder::Add(std::u16string_view bits, std::u16string_view name) {
  if (!wideBits_) {
    for (char16_t c : bits) wideBits_ = wideBits_ || c > 0xFF;
    if (wideBits_) {
      // A first character beyond one byte: every Bits so far, and from now on, take two.
      wide_ = BitsInPlace(std::string_view(narrow_)).ToText();
      // The offsets recorded so far stay valid: they count characters, and widening makes one
      // character of each byte.
      narrow_ = {};
    }
  }
  if (wideBits_) {
    wide_.append(bits);
    bitsOffsets_.push_back(static_cast<uint32_t>(wide_.size()));
  } else {
    for (char16_t c : bits) narrow_.push_back(static_cast<char>(c));
    bitsOffsets_.push_back(static_cast<uint32_t>(narrow_.size()));
  }
  names_.append(name);
  nameOffsets_.push_back(static_cast<uint32_t>(names_.size()));
}

PackedCodeTable PackedCodeTable::Builder::Done() {
  PackedCodeTable table;
  // The offsets start with a single 0, so a size of 1 means that no entry was added; the table
  // then has no block and its size() is 0.
  if (nameOffsets_.size() > 1) {
    table.block_ =
        std::make_shared<const Block>(Block{std::move(narrow_), std::move(wide_), wideBits_, std::move(names_),
                                            std::move(bitsOffsets_), std::move(nameOffsets_)});
  }
  *this = Builder();
  return table;
}

}  // namespace irdesk
