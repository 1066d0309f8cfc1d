/*
 * Checks the name of a newly learned button and stores its entry. TrimmedName has to come before
 * NameRefusal, because a name of spaces alone would pass the test for an empty one. AddCodeEntry
 * makes no check of its own and relies on both.
 */
#include "settings/code_entry.h"

#include <string>

#include "settings/ini.h"
#include "settings/number_scan.h"

namespace irdesk {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

Text TrimmedName(const Text& name) {
  size_t begin = 0;
  size_t end = name.size();
  while (begin < end && IsBlank(name[begin])) ++begin;
  while (end > begin && IsBlank(name[end - 1])) --end;
  return name.substr(begin, end - begin);
}

Text NameRefusal(const Text& name) {
  if (name.empty()) return u"the name is empty.";
  for (char16_t c : name) {
    if (c == u'\r' || c == u'\n') return u"a name cannot hold a line break.";
    if (c < 0x20 || c == 0x7F) return u"a name cannot hold a control character.";
  }
  if (name.find(u':') != Text::npos) return u"a name cannot hold \":\" (a button's line ends its name there).";
  if (name.find(u'=') != Text::npos) return u"a name cannot hold \"=\".";
  // front() needs a character, which the first test of this function ensures.
  if (name.front() == u'1') return u"a name cannot begin with \"1\" (it would read as a repeat signal).";
  std::string ansi;
  if (!Os().text.ToAnsi(name, ansi)) return u"\"" + name + u"\" holds characters that Settings.ini cannot keep.";
  // A code of one symbol and the ";" at least.
  if (name.size() + 2 > kEntryValueLimit) {
    return u"the name is longer than " + DecimalText(static_cast<int32_t>(kEntryValueLimit - 2)) + u" characters.";
  }
  return {};
}

EntryWrite AddCodeEntry(const Text& fileName, int16_t max, const Text& bits, const Text& name) {
  // With max 41 the entry becomes key 42, and Max follows as 42 only once that key is written.
  const int32_t entry = int32_t{max} + 1;
  if (!WriteIni(fileName, u"Codes", DecimalText(entry), bits + u";" + name)) return EntryWrite::kEntryFailed;
  if (!WriteIni(fileName, u"Codes", u"Max", DecimalText(entry))) return EntryWrite::kMaxFailed;
  return EntryWrite::kWritten;
}

}  // namespace irdesk
