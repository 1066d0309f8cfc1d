// How the sim's fakes write a call's arguments into the record, and compare names as Windows does.
// Only the fakes include this.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/kernel_objects.h"

namespace irdesk::sim::detail {

// Lower case of the ASCII letters: Windows compares paths and file names that way.
inline std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

inline bool SamePath(std::string_view a, std::string_view b) { return Lower(a) == Lower(b); }

// A flag or message value, written as 0x.. hex.
struct Hex {
  uint64_t value;
};

inline void Put(std::ostringstream& out, const char* text) { out << (text ? text : "null"); }
inline void Put(std::ostringstream& out, const std::string& text) { out << text; }
inline void Put(std::ostringstream& out, Hex hex) {
  out << "0x" << std::uppercase << std::hex << hex.value << std::dec;
}
inline void Put(std::ostringstream& out, bool value) { out << (value ? 1 : 0); }
template <typename T>
void Put(std::ostringstream& out, T value) {
  out << +value;
}

// The arguments joined by ", ": strings as they are, null pointers as "null", numbers in decimal.
template <typename... T>
std::string Args(const T&... values) {
  std::ostringstream out;
  bool first = true;
  ((out << (first ? "" : ", "), Put(out, values), first = false), ...);
  return out.str();
}

inline std::string SecurityText(const SecurityAttributes* security) {
  if (security == nullptr) return "null";
  // Appended, not a literal joined with + in front of a temporary: g++ 12 warns of that falsely
  // (-Wrestrict) at -O3.
  std::string text = "{";
  text += Args(security->nLength, security->lpSecurityDescriptor, security->bInheritHandle);
  text += "}";
  return text;
}

}  // namespace irdesk::sim::detail
