// Settings.ini of arbitrary bytes: the private-profile reader and writer and the settings reads
// of start-up never crash or read or write out of bounds, every read fits its buffer, a read
// through the parsed index (ProfileIndex, what the Linux backend keeps) gives what the reader's
// own scan gives (a value, a section's key names, the section names), a value written reads
// back and is not written twice, and a batch of writes gives what the writes in turn give.
//
// An input drives one path, chosen by a byte of it, so that no input pays for work it does not
// check: the profile calls' checks (with one of the scans the parse is checked against), the
// reads of start-up, or the placement written at close and read back. Every path and scan is
// one byte away from any input.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/settings_os.h"
#include "platform/common/private_profile.h"
#include "settings/ini.h"

namespace {

using irdesk::ProfileGetString;
using irdesk::ProfileIndex;
using irdesk::ProfileWriteString;

void Fail(const char* what) {
  fprintf(stderr, "%s\n", what);
  abort();
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '\x1a';
}

std::string Trimmed(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Names and values that a line of the file can hold as they are: no line break, no NUL (the
// provider's strings may hold one), a key without "=" that does not read as a heading, a value
// that is not in quotes.
bool FitsOnALine(const std::string& text) { return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }
bool PlainKey(const std::string& key) {
  return FitsOnALine(key) && key.find('=') == std::string::npos && (Trimmed(key).empty() || Trimmed(key)[0] != '[');
}
bool PlainValue(const std::string& value) {
  const std::string v = Trimmed(value);
  const bool quoted = v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0];
  return FitsOnALine(value) && !quoted;
}

bool StartsWithByteOrderMark(const std::string& text) {
  return text.rfind("\xFF\xFE", 0) == 0 || text.rfind("\xFE\xFF", 0) == 0 || text.rfind("\xEF\xBB\xBF", 0) == 0;
}

// A NUL ends the name or value it stands in after the blanks around the line are gone, so a name
// such as "a<TAB><NUL>" is saved as "a<TAB>" and read again as "a", which may then hide an entry
// written after it (so it does with kernel32).
bool ReadsBackAsSaved(const std::optional<std::string>& contents) {
  if (!contents) return true;
  if (contents->rfind("\xFF\xFE", 0) == 0 || contents->rfind("\xFE\xFF", 0) == 0) {
    for (size_t i = 2; i + 1 < contents->size(); i += 2) {
      if ((*contents)[i] == 0 && (*contents)[i + 1] == 0) return false;
    }
    return true;
  }
  return contents->find('\0') == std::string::npos;
}

// A read into a buffer of exactly size bytes: the count and the NUL stay inside it.
std::string Read(const std::optional<std::string>& contents, const char* section, const char* key,
                 const char* defaultValue, uint32_t size) {
  std::unique_ptr<char[]> buffer(new char[size == 0 ? 1 : size]);
  const uint32_t copied = ProfileGetString(contents, section, key, defaultValue, buffer.get(), size);
  if (size == 0) {
    if (copied != 0) Fail("count with an empty buffer");
    return {};
  }
  if (copied > size - 1 || buffer[copied] != '\0') Fail("read outside its buffer");
  return std::string(buffer.get(), copied);
}

// The whole-file scan that a read through the parse is checked against besides the value's own:
// a section's key names, the section names, the Windows backend's listing, or none.
enum class ScanBesides { kKeyNames, kSectionNames, kListing, kNone };

// The arguments of the profile calls, taken from the input in the same order for every check.
struct ProfileCall {
  std::string section;
  std::string key;
  std::string value;
  uint32_t size;
  int operation;  // of a write: 0-5 a value, 6 the section deleted, 7 the key deleted
};

ProfileCall CallOf(FuzzedDataProvider& input) {
  ProfileCall call{{}, {}, {}, 0, 0};
  call.section = input.ConsumeRandomLengthString(24);
  call.key = input.ConsumeRandomLengthString(24);
  call.value = input.ConsumeRandomLengthString(300);
  call.size = input.ConsumeIntegralInRange<uint32_t>(0, 300);
  call.operation = input.ConsumeIntegralInRange(0, 7);
  return call;
}

void CheckRead(const ProfileCall& call, const std::optional<std::string>& contents, ScanBesides check) {
  const ProfileIndex index(contents);
  const char* section = call.section.c_str();
  const char* key = call.key.c_str();
  const uint32_t size = call.size;
  const std::string scanned = Read(contents, section, key, call.value.c_str(), size);
  std::unique_ptr<char[]> buffer(new char[size + 1]);
  const uint32_t copied = index.GetString(section, key, call.value.c_str(), buffer.get(), size);
  if (copied != scanned.size() || std::string(buffer.get(), copied) != scanned) Fail("index and scan differ");
  // The index lists a section from where it found it, and the sections from its own records.
  if (check == ScanBesides::kKeyNames && index.KeyNames(section) != irdesk::ProfileKeyNames(contents, section)) {
    Fail("index and scan give other key names");
  }
  if (check == ScanBesides::kSectionNames && index.SectionNames() != irdesk::ProfileSectionNames(contents)) {
    Fail("index and scan give other section names");
  }
  // The Windows backend's lookup in a section listing, here on any bytes: it stays in its buffer.
  if (check == ScanBesides::kListing && contents && size > 0) {
    const irdesk::ProfileListing listing(*contents);
    const uint32_t listed = listing.GetString(key, call.value.c_str(), buffer.get(), size);
    if (listed > size - 1 || buffer[listed] != '\0') Fail("listing read outside its buffer");
  }
}

// The placement's batch, with the input's key and value among its keys.
void CheckBatch(const ProfileCall& call, const std::optional<std::string>& contents) {
  const char* section = call.section.c_str();
  const irdesk::ProfileEntries batch = {{call.key, call.value}, {"Left", "-15"}, {"Top", call.value}};
  std::optional<std::string> inTurn;
  for (const auto& [k, v] : batch) {
    std::optional<std::string> next = irdesk::ProfileRewrite(inTurn ? inTurn : contents, section, k.c_str(), v.c_str());
    if (next) inTurn = std::move(next);
  }
  if (irdesk::ProfileRewriteEntries(contents, section, batch) != inTurn) Fail("batch and writes in turn differ");
}

void CheckWrite(const ProfileCall& call, const std::optional<std::string>& contents) {
  const std::string& section = call.section;
  const std::string& key = call.key;
  const std::string& value = call.value;
  if (call.operation == 6) {
    ProfileWriteString(contents, section.c_str(), nullptr, nullptr);  // delete the section
    return;
  }
  if (call.operation == 7) {
    ProfileWriteString(contents, section.c_str(), key.c_str(), nullptr);  // delete the key
    return;
  }
  const std::string after = ProfileWriteString(contents, section.c_str(), key.c_str(), value.c_str());
  // Made in one piece, at the size its walk measured (from 30 bytes on, the standard library's
  // string holds exactly what was reserved; a Unicode file is encoded anew).
  const bool unicode = contents && StartsWithByteOrderMark(*contents);
  if (!unicode && after.size() >= 30 && after.capacity() != after.size()) Fail("a rewrite not made in one piece");
  if (!FitsOnALine(section) || !PlainKey(key) || !PlainValue(value)) return;
  // A new first line that begins like a byte-order mark makes the file read as Unicode (so it
  // does with kernel32).
  if (StartsWithByteOrderMark(after) && !(contents && StartsWithByteOrderMark(*contents))) return;
  if (!ReadsBackAsSaved(contents)) return;
  const std::string expected = Trimmed(value).substr(0, 999);
  if (Read(after, section.c_str(), key.c_str(), "\x01 default", 1000) != expected) Fail("written value reads back");
  // Writing the value the file now holds changes nothing (a value with trailing blanks differs
  // from the trimmed one the file gives back, so it is written again).
  const bool trailingBlank = !value.empty() && IsBlank(value.back());
  const std::optional<std::string> again = irdesk::ProfileRewrite(after, section.c_str(), key.c_str(), value.c_str());
  if (!trailingBlank && again && *again != after) Fail("same write changed");
}

// The placement's four keys in one batch, as the window's close writes them, read back.
void WritePlacement(irdesk::fuzz::SettingsOs& os, const irdesk::Text& file,
                    const std::optional<std::string>& contents) {
  static const std::vector<irdesk::Text> kPlacementKeys = {u"Left", u"Top", u"Height", u"Width"};
  static const std::vector<irdesk::Text> kValues = {irdesk::SingleText(-15.0f), irdesk::SingleText(30.5f),
                                                    irdesk::SingleText(7200.0f), irdesk::SingleText(1.0e9f)};
  irdesk::WriteIniKeys(file, u"Settings", kPlacementKeys, kValues);
  static const std::string kNoFile;
  const std::string& after = os.profiles.Contents() ? *os.profiles.Contents() : kNoFile;
  if (StartsWithByteOrderMark(after) && !(contents && StartsWithByteOrderMark(*contents))) return;
  if (!ReadsBackAsSaved(contents)) return;
  // Read back as the next start reads a batch of keys: one parse of the file written.
  if (irdesk::ReadIniKeys(file, u"Settings", kPlacementKeys, u"") != kValues) Fail("placement does not read back");
}

// The reads of start-up, or the placement writes at close (placement), through modIni. The file
// is parsed by the first read (the placement's writes take the file itself).
void ReadAndWriteSettings(irdesk::fuzz::SettingsOs& os, const std::optional<std::string>& contents, bool placement) {
  const irdesk::Text file = irdesk::SettingsFileName();
  os.profiles.SetContents(contents);
  if (placement) {
    WritePlacement(os, file, contents);
    return;
  }

  static const char16_t* const kKeys[][3] = {
      {u"Settings", u"Left", u""},          {u"Settings", u"Top", u""},
      {u"Settings", u"Width", u""},         {u"Settings", u"Height", u""},
      {u"Codes", u"ShowNotMatching", u"0"}, {u"Codes", u"Max", u"0"},
      {u"COM", u"Baud", u"4800"},           {u"Codes", u"0", u"000101110110101100011011110;Up"}};
  for (const auto& k : kKeys) {
    const irdesk::Text text = irdesk::ReadIni(file, k[0], k[1], k[2]);
    if (text.size() > 254) Fail("ReadIni longer than 254");
    irdesk::ToInt32Setting(text);
    irdesk::ToInt16Setting(text);
  }
}

void CheckSettings(const std::optional<std::string>& contents, bool placement) {
  static irdesk::fuzz::SettingsOs os;
  ReadAndWriteSettings(os, contents, placement);
  os.EndInput();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const bool noFile = input.ConsumeBool();
  // The path: bit 0 the settings code (bit 1: start-up's reads or the placement) rather than the
  // profile calls (bit 1: a read, with bits 2 and 3 the scan besides, or with bit 2 a write or
  // the batch).
  const uint8_t path = input.ConsumeIntegral<uint8_t>();
  const bool settings = (path & 1) != 0;
  // The parameters come first, the rest is the file.
  const std::string parameters = input.ConsumeBytesAsString(input.ConsumeIntegralInRange<size_t>(0, 400));
  std::optional<std::string> contents;
  if (!noFile) contents = input.ConsumeRemainingBytesAsString();
  FuzzedDataProvider parameterInput(reinterpret_cast<const uint8_t*>(parameters.data()), parameters.size());
  if (settings) {
    CheckSettings(contents, (path & 2) != 0);
    return 0;
  }
  const ProfileCall call = CallOf(parameterInput);
  if ((path & 2) == 0) {
    CheckRead(call, contents, static_cast<ScanBesides>((path >> 2) & 3));
  } else if ((path & 4) == 0) {
    CheckWrite(call, contents);
  } else {
    CheckBatch(call, contents);
  }
  return 0;
}
