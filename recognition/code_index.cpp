#include "recognition/code_index.h"

namespace irdesk {

uint32_t CodeIndex::Hash(std::u16string_view code) {
  uint32_t hash = 2166136261u;  // FNV-1a over the 16-bit characters
  for (char16_t c : code) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

void CodeIndex::Build(const PackedCodeTable& table) {
  table_ = table;
  size_t capacity = 2;
  while (capacity < 2 * table.size()) capacity *= 2;
  slots_.assign(capacity, Slot{});
  slots_.shrink_to_fit();  // a smaller table after a larger one gives its slots back
  count_ = 0;
  longest_ = 0;
  const size_t mask = capacity - 1;
  for (size_t i = 0; i < table.size(); ++i) {
    const std::u16string_view bits = table.Bits(i);
    if (bits.empty()) continue;
    const uint32_t hash = Hash(bits);
    const uint16_t tag = static_cast<uint16_t>(hash >> 16);
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (slot.index < 0) {
        slot = {tag, static_cast<int16_t>(i)};
        ++count_;
        if (bits.size() > longest_) longest_ = bits.size();
        break;
      }
      if (slot.tag == tag && table.Bits(static_cast<size_t>(slot.index)) == bits) break;  // a lower index has them
    }
  }
}

int16_t CodeIndex::Find(std::u16string_view code) const {
  if (code.empty() || code.size() > longest_) return -1;
  const uint32_t hash = Hash(code);
  const uint16_t tag = static_cast<uint16_t>(hash >> 16);
  const size_t mask = slots_.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.index < 0) return -1;  // the table is never full, so every probe ends
    if (slot.tag == tag && table_.Bits(static_cast<size_t>(slot.index)) == code) return slot.index;
  }
}

}  // namespace irdesk
