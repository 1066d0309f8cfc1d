// A button as the matcher recognised it, handed on as data with its line: to the button actions and
// to the remote-control server, which need the entry it came from and not only the text.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace irdesk {

struct ButtonEvent {
  int16_t entry = -1;  // the CodeTable entry that matched
  Text name;           // its name, as the line begins with it
  Text bits;           // its code
  int16_t count = 0;   // 0 for the press, 1, 2, ... for the repeats
  bool operator==(const ButtonEvent&) const = default;
};

}  // namespace irdesk
