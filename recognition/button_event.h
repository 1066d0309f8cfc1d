// A button as the matcher recognised it, handed on as data with its line: to the button actions and
// to the remote-control server, which need the entry it came from and not only the text.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/types.h"
#include "recognition/recognition_state.h"

namespace irdesk {

struct ButtonEvent {
  int16_t entry = -1;  // the CodeTable entry that matched
  int16_t count = 0;   // 0 for the press, 1, 2, ... for the repeats
  // The code table the entry is in (the program's own, which a reload fills anew in place). Read,
  // not copied: a button costs the matcher nothing but these numbers.
  const PackedCodeTable* table = nullptr;

  // The entry's name and code as the table has them now; empty when it no longer has the entry.
  std::u16string_view Name() const { return Known() ? table->Name(static_cast<size_t>(entry)) : u""; }
  Text Bits() const { return Known() ? table->Bits(static_cast<size_t>(entry)) : Text(); }

 private:
  bool Known() const { return table != nullptr && entry >= 0 && static_cast<size_t>(entry) < table->size(); }
};

}  // namespace irdesk
