#include "recognition/code_index.h"

namespace irdesk {
namespace {

bool Same(const BitsInPlace& bits, std::u16string_view code) { return bits.Equals(code); }
bool Same(const BitsInPlace& bits, const BitsInPlace& other) {
  if (bits.size() != other.size()) return false;
  for (size_t i = 0; i < bits.size(); ++i) {
    if (bits[i] != other[i]) return false;
  }
  return true;
}

}  // namespace

template <typename Code>
uint32_t CodeIndex::Hash(const Code& code) {
  uint32_t hash = 2166136261u;  // FNV-1a over the 16-bit characters
  for (size_t i = 0; i < code.size(); ++i) {
    hash ^= code[i];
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
    const BitsInPlace bits = table.BitsAt(i);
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
      if (slot.tag == tag && Same(table.BitsAt(static_cast<size_t>(slot.index)), bits)) break;  // a lower index has them
    }
  }
}

template <typename Code>
int16_t CodeIndex::FindCode(const Code& code) const {
  if (code.empty() || code.size() > longest_) return -1;
  const uint32_t hash = Hash(code);
  const uint16_t tag = static_cast<uint16_t>(hash >> 16);
  const size_t mask = slots_.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.index < 0) return -1;  // the table is never full, so every probe ends
    if (slot.tag == tag && Same(table_.BitsAt(static_cast<size_t>(slot.index)), code)) return slot.index;
  }
}

int16_t CodeIndex::Find(std::u16string_view code) const { return FindCode(code); }

int16_t CodeIndex::FindBitsOf(size_t entry) const {
  if (entry >= table_.size()) return -1;
  return FindCode(table_.BitsAt(entry));
}

}  // namespace irdesk
