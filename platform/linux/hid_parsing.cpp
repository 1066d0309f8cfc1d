/*
 * Turns raw bytes and text about HID devices into checked values, without input or output and
 * without state kept between calls. The text parsers work on views into the caller's memory and
 * copy only what they return. Input that breaks a format's rules gives nullopt, not a partly
 * filled result. Both event formats end in the same field reader, so they differ only in how the
 * start of the fields is found and checked.
 */
#include "platform/linux/hid_parsing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace irdesk::linux_backend {
namespace {

// Takes bare hex digits only: a sign, a space or a "0x" prefix fails the whole field. The limit of
// 8 digits keeps value within 32 bits, so the multiplication cannot overflow.
std::optional<uint32_t> ParseHex(std::string_view text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return value;
}

// Fills event from NUL-separated KEY=VALUE fields.
void ReadFields(std::string_view fields, Uevent& event) {
  // A last field without its NUL is still read, because substr takes an end of npos as the rest.
  // Fields without '=' are skipped, a value may itself contain '=', and a repeated key overwrites
  // the earlier value.
  while (!fields.empty()) {
    size_t end = fields.find('\0');
    std::string_view field = fields.substr(0, end);
    fields = end == std::string_view::npos ? std::string_view() : fields.substr(end + 1);
    size_t eq = field.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = field.substr(0, eq);
    std::string value(field.substr(eq + 1));
    if (key == "ACTION") {
      event.action = value;
    } else if (key == "SUBSYSTEM") {
      event.subsystem = value;
    } else if (key == "DEVPATH") {
      event.devPath = value;
    } else if (key == "DEVNAME") {
      event.devName = value;
    }
  }
}

uint32_t ReadBigEndian32(const uint8_t* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

uint32_t ReadNative32(const uint8_t* bytes) {
  uint32_t value = 0;
  // memcpy because the bytes need not be aligned for a uint32_t.
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

}  // namespace

std::optional<HidId> ParseHidId(std::string_view ueventText) {
  constexpr std::string_view kKey = "HID_ID=";
  size_t start = 0;
  while (start < ueventText.size()) {
    size_t end = ueventText.find('\n', start);
    if (end == std::string_view::npos) end = ueventText.size();
    std::string_view line = ueventText.substr(start, end - start);
    start = end + 1;
    if (line.substr(0, kKey.size()) != kKey) continue;
    line.remove_prefix(kKey.size());
    size_t first = line.find(':');
    size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    auto bus = ParseHex(line.substr(0, first));
    auto vendor = ParseHex(line.substr(first + 1, second - first - 1));
    auto product = ParseHex(line.substr(second + 1));
    if (!bus || !vendor || !product) return std::nullopt;
    // The casts keep the low 16 bits: a vendor field of 0001046D becomes 0x046D.
    return HidId{static_cast<uint16_t>(*bus), static_cast<uint16_t>(*vendor), static_cast<uint16_t>(*product)};
  }
  return std::nullopt;
}

bool UsesNumberedReports(const uint8_t* descriptor, size_t size) {
  constexpr uint8_t kLongItem = 0xFE;
  constexpr uint8_t kReportIdItem = 0x84;  // tag 8, type global; the low two bits are the data size
  size_t i = 0;
  while (i < size) {
    uint8_t prefix = descriptor[i];
    if (prefix == kLongItem) {
      if (i + 1 >= size) return false;
      i += 3 + size_t{descriptor[i + 1]};  // prefix, data size, long tag, data
      continue;
    }
    // The mask drops the size bits, so 0x85 (one data byte) matches as 0x84.
    if ((prefix & 0xFC) == kReportIdItem) return true;
    size_t dataSize = prefix & 3;
    // A size code of 3 means four data bytes: prefix 0x27 advances i by 5, 0x26 by 3.
    i += 1 + (dataSize == 3 ? 4 : dataSize);
  }
  return false;
}

uint32_t CopyReport(const uint8_t* report, size_t length, bool prependZeroId, uint8_t* buffer, uint32_t size) {
  uint32_t copied = 0;
  if (prependZeroId && copied < size) buffer[copied++] = 0;
  // copied never exceeds size here, so the subtraction cannot wrap. With an 8-byte report, size 8
  // and a prepended id, 7 report bytes fit and 8 is returned.
  size_t rest = std::min<size_t>(length, size - copied);
  std::memcpy(buffer + copied, report, rest);
  return copied + static_cast<uint32_t>(rest);
}

std::optional<Uevent> ParseUeventMessage(const uint8_t* bytes, size_t size) {
  std::string_view message(reinterpret_cast<const char*>(bytes), size);
  Uevent event;
  // The explicit length keeps the NUL in the prefix; built from the literal alone, the view would
  // stop before it.
  constexpr std::string_view kUdevPrefix("libudev\0", 8);
  if (message.substr(0, kUdevPrefix.size()) == kUdevPrefix) {
    // udev's header: prefix[8], magic (big-endian 0xfeedcafe), header size, properties offset,
    // properties length, then filter fields; the numbers after the magic in host order.
    constexpr size_t kHeaderMinimum = 24;
    if (size < kHeaderMinimum || ReadBigEndian32(bytes + 8) != 0xFEEDCAFEu) return std::nullopt;
    uint32_t offset = ReadNative32(bytes + 16);
    uint32_t length = ReadNative32(bytes + 20);
    // offset is checked against size first, so size - offset cannot wrap; adding offset and length
    // instead could overflow 32 bits.
    if (offset < kHeaderMinimum || offset > size || length > size - offset) return std::nullopt;
    ReadFields(message.substr(offset, length), event);
  } else {
    // The kernel's: "ACTION@DEVPATH" and then the fields.
    size_t headerEnd = message.find('\0');
    if (headerEnd == std::string_view::npos || message.substr(0, headerEnd).find('@') == std::string_view::npos) {
      return std::nullopt;
    }
    ReadFields(message.substr(headerEnd + 1), event);
  }
  if (event.action.empty() || event.subsystem.empty()) return std::nullopt;
  return event;
}

}  // namespace irdesk::linux_backend
