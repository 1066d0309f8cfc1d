#include "recognition/code_table.h"

#include <utility>

namespace irdesk {
namespace {

template <typename Entries>
PackedCodeTable PackAll(const Entries& entries) {
  size_t characters = 0;
  for (const CodeEntry& entry : entries) characters += entry.Bits.size() + entry.Name.size();
  PackedCodeTable::Builder builder;
  builder.Reserve(entries.size(), characters);
  for (const CodeEntry& entry : entries) builder.Add(entry.Bits, entry.Name);
  return builder.Done();
}

}  // namespace

PackedCodeTable::PackedCodeTable(std::initializer_list<CodeEntry> entries) : PackedCodeTable(PackAll(entries)) {}

PackedCodeTable::PackedCodeTable(const std::vector<CodeEntry>& entries) : PackedCodeTable(PackAll(entries)) {}

void PackedCodeTable::Builder::Reserve(size_t entries, size_t characters) {
  chars_.reserve(characters);
  offsets_.reserve(2 * entries + 1);
}

void PackedCodeTable::Builder::Add(std::u16string_view bits, std::u16string_view name) {
  chars_.append(bits);
  offsets_.push_back(static_cast<uint32_t>(chars_.size()));
  chars_.append(name);
  offsets_.push_back(static_cast<uint32_t>(chars_.size()));
}

PackedCodeTable PackedCodeTable::Builder::Done() {
  PackedCodeTable table;
  if (offsets_.size() > 1) {
    table.block_ = std::make_shared<const Block>(Block{std::move(chars_), std::move(offsets_)});
  }
  chars_.clear();
  offsets_ = {0};
  return table;
}

}  // namespace irdesk
