/*
 * Places codes by hash and linear probing: Build fills the slots, and Find retraces the same path
 * from the same hash. No slot is ever emptied singly, so reaching an empty one proves a code
 * absent. Build must run again after the table changes.
 */
#include "recognition/code_index.h"

#include "recognition/recognition_state.h"

namespace irdesk {

uint32_t CodeIndex::Hash(std::u16string_view code) {
  uint32_t hash = 2166136261u;  // FNV-1a over the 16-bit characters
  for (char16_t c : code) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

void CodeIndex::Build(const std::vector<CodeEntry>& table) {
  // Three entries give 8 slots (2, 4, 8, as 4 is below 6); the power of two lets mask replace a
  // modulo.
  size_t capacity = 2;
  while (capacity < 2 * table.size()) capacity *= 2;
  slots_.assign(capacity, Slot{});
  count_ = 0;
  longest_ = 0;
  const size_t mask = capacity - 1;
  for (size_t i = 0; i < table.size(); ++i) {
    const Text& bits = table[i].Bits;
    if (bits.empty()) continue;
    const uint32_t hash = Hash(bits);
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (slot.index < 0) {
        slot = {hash, static_cast<int16_t>(i), bits};
        ++count_;
        if (bits.size() > longest_) longest_ = bits.size();
        break;
      }
      if (slot.hash == hash && slot.bits == bits) break;  // a lower index holds these Bits already
    }
  }
}

int16_t CodeIndex::Find(std::u16string_view code) const {
  // Before the first Build longest_ is 0, so this return also keeps an empty slots_ from being
  // probed.
  if (code.empty() || code.size() > longest_) return -1;
  const uint32_t hash = Hash(code);
  const size_t mask = slots_.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.index < 0) return -1;  // the table is never full, so every probe ends
    if (slot.hash == hash && slot.bits == code) return slot.index;
  }
}

}  // namespace irdesk
