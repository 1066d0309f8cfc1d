#include "recognition/code_index.h"

namespace irdesk {
namespace {

bool Same(const BitsInPlace& bits, std::u16string_view code) { return bits.Equals(code); }
bool Same(const BitsInPlace& bits, const BitsInPlace& other) { return bits.Equals(other); }

}  // namespace

template <typename Code>
uint32_t CodeIndex::Hash(const Code& code) {
  // Four characters a multiply (a chain a quarter as long as one a character: the lookup's cost
  // is mostly this chain), then a final mix so that every character reaches every bit.
  constexpr uint64_t kStep = 0xBF58476D1CE4E5B9u;
  uint64_t hash = 0x9E3779B97F4A7C15u ^ code.size();
  size_t i = 0;
  for (; i + 4 <= code.size(); i += 4) {
    const uint64_t word =
        uint64_t{code[i]} | uint64_t{code[i + 1]} << 16 | uint64_t{code[i + 2]} << 32 | uint64_t{code[i + 3]} << 48;
    hash = (hash ^ word) * kStep;
  }
  uint64_t rest = 0;
  for (int shift = 0; i < code.size(); ++i, shift += 16) rest |= uint64_t{code[i]} << shift;
  hash = (hash ^ rest) * kStep;
  hash ^= hash >> 31;
  hash *= 0x94D049BB133111EBu;
  hash ^= hash >> 29;
  return static_cast<uint32_t>(hash);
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
      if (slot.tag == tag && Same(table.BitsAt(static_cast<size_t>(slot.index)), bits))
        break;  // a lower index has them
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
