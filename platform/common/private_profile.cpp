// The private-profile format as kernel32 reads and writes it, checked call by call against
// GetPrivateProfileStringA and WritePrivateProfileStringA (under Wine, whose results Windows'
// documentation does not contradict). The file is a list of sections; lines before the first
// heading form a section with an empty name. A write rebuilds the whole file from that list, as
// kernel32 does: every section and entry stays, in its order (but for an entry "=value" that
// follows another nameless one), but blank lines go, blanks around "=" go, and every line ends in
// CR LF. A write that changes nothing leaves the bytes untouched. Reads of many keys go through
// an index of the file (ProfileIndex), or of kernel32's listing of a section (ProfileListing).
//
// A file that starts with a byte-order mark holds Unicode text (UTF-16 little or big endian, or
// UTF-8): it is read and rewritten in its own encoding, and the ANSI arguments and results are
// converted to and from it (Windows-1252; "?" for a character without a byte), as kernel32 does.
#include "platform/common/private_profile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/common/profile_encoding.h"

namespace irdesk {
namespace {

using namespace profile_encoding;

template <typename Char>
using View = std::basic_string_view<Char>;
template <typename Char>
using String = std::basic_string<Char>;

// The blanks that are trimmed from lines, names and values (Ctrl-Z included, as kernel32 does).
// One comparison and a bit test for every character, as this runs at both ends of every line.
template <typename Char>
bool IsBlank(Char c) {
  constexpr uint64_t kBlanks = (1ull << ' ') | (1ull << '\t') | (1ull << '\n') | (1ull << '\v') | (1ull << '\f') |
                               (1ull << '\r') | (1ull << 0x1a);
  const auto code = static_cast<std::make_unsigned_t<Char>>(c);
  return code <= ' ' && (kBlanks >> code & 1) != 0;
}

template <typename Char>
View<Char> TrimLeft(View<Char> text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

template <typename Char>
View<Char> Trim(View<Char> text) {
  text = TrimLeft(text);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Names and values are NUL-ended strings once read: a NUL ends them.
template <typename Char>
View<Char> CutAtNul(View<Char> text) {
  return text.substr(0, text.find(Char(0)));
}

template <typename Char>
Char Lower(Char c) {
  const auto code = static_cast<std::make_unsigned_t<Char>>(c);
  return static_cast<unsigned>(code - 'A') < 26u ? static_cast<Char>(code - 'A' + 'a') : c;
}

// Only ASCII letters match across case; other characters match exactly.
template <typename Char>
bool SameName(View<Char> a, View<Char> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// One non-blank line, read: a section heading or an entry. An entry without "=" (a comment, for
// example) has no value; a lookup of its name gives the default.
template <typename Char>
struct ParsedLine {
  bool heading = false;
  View<Char> name;
  bool nothingBeforeEquals = false;  // an entry "=value": no name at all, not even a NUL
  bool hasValue = false;
  View<Char> value;
};

template <typename Char>
ParsedLine<Char> ParseLine(View<Char> line) {
  ParsedLine<Char> parsed;
  if (line.front() == '[') {
    // The name runs to the line's last "]"; a "[" line without one is an entry.
    size_t close = line.rfind(Char(']'));
    if (close != View<Char>::npos) {
      parsed.heading = true;
      parsed.name = CutAtNul(Trim(line.substr(1, close - 1)));
      return parsed;
    }
  }
  size_t eq = line.find(Char('='));
  if (eq == View<Char>::npos) {
    parsed.name = CutAtNul(line);
    return parsed;
  }
  const View<Char> beforeEquals = Trim(line.substr(0, eq));
  parsed.name = CutAtNul(beforeEquals);
  parsed.nothingBeforeEquals = beforeEquals.empty();
  parsed.hasValue = true;
  parsed.value = CutAtNul(TrimLeft(line.substr(eq + 1)));
  return parsed;
}

// Walks the non-blank lines of the file. Lines end at any run of CR and LF.
template <typename Char>
class LineReader {
 public:
  explicit LineReader(View<Char> text) : text_(text) {}

  bool Next(View<Char>& line) {
    while (pos_ < text_.size()) {
      size_t start = pos_;
      pos_ = LineEnd(start);
      View<Char> raw = text_.substr(start, pos_ - start);
      while (pos_ < text_.size() && (text_[pos_] == '\n' || text_[pos_] == '\r')) ++pos_;
      raw = Trim(raw);
      if (!raw.empty()) {
        line = raw;
        return true;
      }
    }
    return false;
  }

 private:
  // Where the line that begins at start ends: its first CR or LF, or the text's end. Bytes are
  // searched with memchr, each of CR and LF from where it was last found, so that a file with
  // only one of them is searched once, not once for every line.
  size_t LineEnd(size_t start) {
    if constexpr (sizeof(Char) == 1) {
      return std::min(NextOf('\n', nextLf_, start), NextOf('\r', nextCr_, start));
    } else {
      size_t at = start;
      while (at < text_.size() && text_[at] != '\n' && text_[at] != '\r') ++at;
      return at;
    }
  }

  size_t NextOf(char c, size_t& found, size_t from) const {
    if (found != kUnsearched && found >= from) return found;
    const char* data = reinterpret_cast<const char*>(text_.data());
    const void* at = std::memchr(data + from, c, text_.size() - from);
    found = at == nullptr ? text_.size() : static_cast<size_t>(static_cast<const char*>(at) - data);
    return found;
  }

  static constexpr size_t kUnsearched = SIZE_MAX;
  View<Char> text_;
  size_t pos_ = 0;
  size_t nextLf_ = kUnsearched;  // the first LF at or after the last search, or the end
  size_t nextCr_ = kUnsearched;
};

// The value of key in the first section of that name: nullopt when the section or key is missing
// or the key's line has no "=". A scan that stops at the first match.
template <typename Char>
std::optional<View<Char>> FindValue(View<Char> text, View<Char> section, View<Char> key) {
  section = Trim(section);
  key = Trim(key);
  bool inSection = section.empty();  // the nameless section comes first
  bool sectionSeen = inSection;
  LineReader<Char> reader(text);
  View<Char> line;
  while (reader.Next(line)) {
    ParsedLine<Char> parsed = ParseLine(line);
    if (parsed.heading) {
      if (sectionSeen) break;  // only the first section of that name counts
      inSection = SameName(parsed.name, section);
      sectionSeen = inSection;
      continue;
    }
    if (inSection && SameName(parsed.name, key)) {
      if (!parsed.hasValue) return std::nullopt;
      return parsed.value;
    }
  }
  return std::nullopt;
}

// Calls visit(line, parsed) for each line of the first section of that name, up to the next
// heading (the lines before the first heading for an empty name).
template <typename Char, typename Visit>
void ForEachLineOfSection(View<Char> text, View<Char> section, Visit visit) {
  section = Trim(section);
  bool inSection = section.empty();
  bool sectionSeen = inSection;
  LineReader<Char> reader(text);
  View<Char> line;
  while (reader.Next(line)) {
    ParsedLine<Char> parsed = ParseLine(line);
    if (parsed.heading) {
      if (sectionSeen) break;
      inSection = SameName(parsed.name, section);
      sectionSeen = inSection;
      continue;
    }
    if (inSection) visit(line, parsed);
  }
}

// The entries of the first section of that name, "name=value" or the line without "=", each
// followed by a NUL; ";" comment lines are left out.
template <typename Char>
String<Char> SectionEntries(View<Char> text, View<Char> section) {
  String<Char> entries;
  ForEachLineOfSection(text, section, [&](View<Char> line, const ParsedLine<Char>& parsed) {
    if (line.front() == ';') return;
    entries.append(parsed.name);
    if (parsed.hasValue) {
      entries.push_back(Char('='));
      entries.append(parsed.value);
    }
    entries.push_back(Char(0));
  });
  return entries;
}

// The names of the keys with a value among the entries SectionEntries gives for the same text and
// section, in file order and each as often as it stands there: views into text, nothing copied.
template <typename Char>
std::vector<View<Char>> SectionKeyNameViews(View<Char> text, View<Char> section) {
  std::vector<View<Char>> names;
  ForEachLineOfSection(text, section, [&](View<Char> line, const ParsedLine<Char>& parsed) {
    // A line without "=" names no key; the name of a ";" line or of one that a NUL ends at once neither.
    if (line.front() == ';' || !parsed.hasValue || parsed.name.empty()) return;
    names.push_back(parsed.name);
  });
  return names;
}

// Copies text as kernel32 does: one pair of matching quotes around it is removed, and the copy
// is cut to size - 1 characters (size > 0). When the cut takes the closing quote, the copy keeps
// the text up to it (so a quoted value of 254 characters comes back as 253).
template <typename Char>
View<Char> Copied(View<Char> text, uint32_t size) {
  bool quoted = text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front();
  if (quoted) text.remove_prefix(1);
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  if (quoted && size >= text.size() && n > 0) --n;
  return text.substr(0, n);
}

// The file as kernel32 holds it while writing: a list of sections (the lines before the first
// heading are section 0, each heading begins the next), each with the entries it keeps. kernel32
// drops an entry "=value" when the entry before it in the section has no name either (an entry
// "=value", or one whose name a NUL ends at once, such as a line holding only a NUL); a read
// never sees the difference, as the first entry of a name wins. Calls heading(section, parsed)
// for every heading and entry(section, index, parsed) for every entry kept, index counting the
// kept entries of the section, in file order. The file is walked, not held: a write takes the
// file and the new file, nothing for each line. The walk ends early once *stop (when given) is true.
template <typename Char, typename Heading, typename Entry>
void WalkHeld(View<Char> text, Heading heading, Entry entry, const bool* stop = nullptr) {
  LineReader<Char> reader(text);
  View<Char> line;
  size_t section = 0;
  size_t kept = 0;
  bool lastNameless = false;  // the last entry kept in the section has an empty name
  while ((stop == nullptr || !*stop) && reader.Next(line)) {
    const ParsedLine<Char> parsed = ParseLine(line);
    if (parsed.heading) {
      ++section;
      kept = 0;
      lastNameless = false;
      heading(section, parsed);
      continue;
    }
    if (parsed.nothingBeforeEquals && kept > 0 && lastNameless) continue;
    entry(section, kept, parsed);
    ++kept;
    lastNameless = parsed.name.empty();
  }
}

// What a write does to the file as kernel32 holds it.
struct Change {
  enum class Kind {
    kDeleteSection,  // section goes, its heading and entries
    kDeleteEntry,    // entry of section goes
    kSetEntry,       // entry of section gets the value
    kAddEntry,       // a new entry at the end of section
    kAddSection,     // a new section with the entry at the end of the file
  };
  Kind kind = Kind::kAddSection;
  size_t section = 0;
  size_t entry = 0;
  size_t size = 0;  // of the file after the change, so that it is made in one piece
};

// The size of a line as SaveChanged puts it, CR LF included: a heading (none for an empty name)
// and an entry.
template <typename Char>
size_t HeadingSize(View<Char> name) {
  return name.empty() ? 0 : name.size() + 4;
}
template <typename Char>
size_t EntrySize(View<Char> name, bool hasValue, View<Char> value) {
  return name.size() + (hasValue ? 1 + value.size() : 0) + 2;
}
template <typename Char>
size_t EntrySize(const ParsedLine<Char>& parsed) {
  return EntrySize(parsed.name, parsed.hasValue, parsed.value);
}

// Where a write changes the file: a null key deletes the section, a null value (with a key) the
// key; nullopt when nothing changes. Names are matched blank-trimmed for a write, as they are
// given for a deletion. The same walk measures the file as SaveChanged puts it (held: every line
// it keeps) and what the change takes from it and adds.
template <typename Char>
std::optional<Change> ChangeOf(View<Char> text, View<Char> section, const View<Char>* key, const View<Char>* value) {
  constexpr size_t kNone = SIZE_MAX;
  Change change;
  size_t held = 0;
  size_t removed = 0;
  if (key == nullptr) {
    change.kind = Change::Kind::kDeleteSection;
    size_t found = SameName(View<Char>(), section) ? 0 : kNone;
    WalkHeld<Char>(
        text,
        [&](size_t s, const ParsedLine<Char>& parsed) {
          if (found == kNone && SameName(parsed.name, section)) found = s;
          held += HeadingSize(parsed.name);
          if (s == found) removed += HeadingSize(parsed.name);
        },
        [&](size_t s, size_t, const ParsedLine<Char>& parsed) {
          held += EntrySize(parsed);
          if (s == found) removed += EntrySize(parsed);
        });
    if (found == kNone) return std::nullopt;
    change.section = found;
    change.size = held - removed;
    return change;
  }
  if (value == nullptr) {
    // Unlike a read or a write, a deletion looks in every section of that name, in order, and
    // deletes the first entry of the key it finds (so kernel32 does).
    change.kind = Change::Kind::kDeleteEntry;
    bool found = false;
    bool inSection = SameName(View<Char>(), section);
    WalkHeld<Char>(
        text,
        [&](size_t, const ParsedLine<Char>& parsed) {
          inSection = SameName(parsed.name, section);
          held += HeadingSize(parsed.name);
        },
        [&](size_t s, size_t i, const ParsedLine<Char>& parsed) {
          held += EntrySize(parsed);
          if (found || !inSection || !SameName(parsed.name, *key)) return;
          found = true;
          change.section = s;
          change.entry = i;
          removed = EntrySize(parsed);
        });
    if (!found) return std::nullopt;
    change.size = held - removed;
    return change;
  }
  // The first section of the name (the nameless one comes first), and its first entry of the key.
  const View<Char> sectionName = Trim(section);
  const View<Char> keyName = Trim(*key);
  const View<Char> newValue = TrimLeft(*value);
  size_t target = sectionName.empty() ? 0 : kNone;
  bool inTarget = target == 0;
  bool found = false;
  bool same = false;    // the entry found has that value already
  size_t replaced = 0;  // the entry found with the new value
  WalkHeld<Char>(
      text,
      [&](size_t s, const ParsedLine<Char>& parsed) {
        inTarget = target == kNone && SameName(parsed.name, sectionName);
        if (inTarget) target = s;
        held += HeadingSize(parsed.name);
      },
      [&](size_t s, size_t i, const ParsedLine<Char>& parsed) {
        held += EntrySize(parsed);
        if (found || !inTarget || !SameName(parsed.name, keyName)) return;
        found = true;
        same = parsed.hasValue && parsed.value == newValue;
        change.section = s;
        change.entry = i;
        removed = EntrySize(parsed);
        replaced = EntrySize(parsed.name, true, newValue);
      });
  if (same) return std::nullopt;
  if (found) {
    change.kind = Change::Kind::kSetEntry;
    change.size = held - removed + replaced;
  } else if (target != kNone) {
    change.kind = Change::Kind::kAddEntry;
    change.section = target;
    change.size = held + EntrySize(TrimLeft(*key), true, newValue);
  } else {
    change.kind = Change::Kind::kAddSection;
    change.size = held + HeadingSize(TrimLeft(section)) + EntrySize(TrimLeft(*key), true, newValue);
  }
  return change;
}

// One entry's line as kernel32 saves it: "name=value", or the name alone for a line without "=",
// ended by CR LF.
template <typename Char, typename Out>
void PutEntryLine(Out& out, View<Char> name, bool hasValue, View<Char> value) {
  out.Put(name);
  if (hasValue) {
    out.Put(Char('='));
    out.Put(value);
  }
  out.Put(Char('\r'));
  out.Put(Char('\n'));
}

// The file with the change, as kernel32 saves it: "[name]" for every section with a name (a "[]"
// section has no heading, so it joins the one before it when the file is read again, as with
// kernel32), "name=value" or the line without "=" for every entry, each line ended by CR LF. Goes
// to out, which takes Put(text) and Put(character).
template <typename Char, typename Out>
void SaveChanged(View<Char> text, const Change& change, View<Char> section, const View<Char>* key,
                 const View<Char>* value, Out& out) {
  using Kind = Change::Kind;
  const auto putEntry = [&](View<Char> name, bool hasValue, View<Char> entryValue) {
    PutEntryLine(out, name, hasValue, entryValue);
  };
  const auto putHeading = [&](View<Char> name) {
    if (name.empty()) return;
    out.Put(Char('['));
    out.Put(name);
    out.Put(Char(']'));
    out.Put(Char('\r'));
    out.Put(Char('\n'));
  };
  const View<Char> newValue = value == nullptr ? View<Char>() : TrimLeft(*value);
  bool added = false;  // the new entry of kAddEntry
  const auto addEntry = [&] {
    putEntry(TrimLeft(*key), true, newValue);
    added = true;
  };
  bool skipping = change.kind == Kind::kDeleteSection && change.section == 0;
  WalkHeld<Char>(
      text,
      [&](size_t s, const ParsedLine<Char>& parsed) {
        if (change.kind == Kind::kAddEntry && s == change.section + 1) addEntry();  // its section ends here
        skipping = change.kind == Kind::kDeleteSection && s == change.section;
        if (!skipping) putHeading(parsed.name);
      },
      [&](size_t s, size_t i, const ParsedLine<Char>& parsed) {
        const bool changed = s == change.section && i == change.entry;
        if (skipping || (changed && change.kind == Kind::kDeleteEntry)) return;
        if (changed && change.kind == Kind::kSetEntry) {
          putEntry(parsed.name, true, newValue);
        } else {
          putEntry(parsed.name, parsed.hasValue, parsed.value);
        }
      });
  if (change.kind == Kind::kAddEntry && !added) addEntry();  // the section was the last
  if (change.kind == Kind::kAddSection) {
    putHeading(TrimLeft(section));
    addEntry();
  }
}

template <typename Char>
struct Append {
  String<Char> text;
  void Put(View<Char> part) { text.append(part); }
  void Put(Char c) { text.push_back(c); }
};

// The file after the write, or nullopt when nothing changes. A null key deletes the section, a
// null value (with a key) the key. The walk that finds the change measures the new file, so that
// it is made in one piece.
template <typename Char>
std::optional<String<Char>> Written(View<Char> text, View<Char> section, const View<Char>* key,
                                    const View<Char>* value) {
  const std::optional<Change> change = ChangeOf(text, section, key, value);
  if (!change) return std::nullopt;
  Append<Char> written;
  written.text.reserve(change->size);
  SaveChanged(text, *change, section, key, value, written);
  return std::move(written.text);
}

// One write of a batch, in the file's characters.
template <typename Char>
struct EntryWrite {
  View<Char> key;
  View<Char> value;
};

template <typename Char>
bool OnOneLine(View<Char> text) {
  for (Char c : text) {
    if (c == '\r' || c == '\n' || c == 0) return false;
  }
  return true;
}

template <typename Char>
bool EndsInBlank(View<Char> text) {
  return !text.empty() && IsBlank(text.back());
}

// Whether every write of the batch puts a line that reads back as that key and value: one line,
// a key with a name that a heading or "=" does not take, and each key once. A name or value that
// ends in a blank keeps it only until the next write rebuilds the file.
template <typename Char>
bool PlainBatch(View<Char> section, const std::vector<EntryWrite<Char>>& writes) {
  if (!OnOneLine(section) || EndsInBlank(section)) return false;
  for (size_t i = 0; i < writes.size(); ++i) {
    const View<Char> key = Trim(writes[i].key);
    if (key.empty() || key.front() == '[' || !OnOneLine(writes[i].key) || !OnOneLine(writes[i].value) ||
        EndsInBlank(writes[i].key) || EndsInBlank(writes[i].value) ||
        writes[i].key.find(Char('=')) != View<Char>::npos) {
      return false;
    }
    for (size_t j = 0; j < i; ++j) {
      if (SameName(Trim(writes[j].key), key)) return false;
    }
  }
  return true;
}

enum class BatchOutcome { kUnchanged, kWritten, kInTurn };

template <typename Char>
View<Char> TrimRight(View<Char> text) {
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The batch's new file in two walks, as the writes in turn leave it, into out. The first write
// that changes the file rebuilds it, and a second rebuilds that: what a rebuild changes in how the
// file reads (a heading without a name joins its lines to the section before; an entry without a
// name or value becomes a blank line, which the next rebuild drops; a name or value that a NUL
// left ending in a blank loses the blank at the next reading) then shows in the file that two or
// more changing writes leave, and the walk makes it so. kInTurn where such a change could alter
// what a later write finds (a line joined to the target section, a name of it that would then
// match, a nameless entry that would then follow another and be dropped), or when the new first
// line would make the file read as Unicode.
template <typename Char>
BatchOutcome WrittenAtOnce(View<Char> text, View<Char> section, const std::vector<EntryWrite<Char>>& writes,
                           String<Char>& out) {
  if (!PlainBatch(section, writes)) return BatchOutcome::kInTurn;
  constexpr size_t kNone = SIZE_MAX;
  const View<Char> sectionName = Trim(section);
  size_t target = sectionName.empty() ? 0 : kNone;
  bool inTarget = target == 0;  // the section the lines belong to once rebuilt is the target
  bool notPlain = false;        // ends the walk: the writes go in turn
  bool rebuildShows = false;    // a second rebuild would change a line that the first keeps
  // The section's entries as the rebuilt file reads them: how many, and whether the last is nameless.
  size_t rebuiltEntries = 0;
  bool lastNameless = false;
  std::vector<size_t> entryOf(writes.size(), kNone);  // the entry of the target that each write sets
  size_t changes = 0;                                 // writes that change the file
  size_t size = 0;  // of the new file after one rebuild; more rebuilds only take from it

  // The first walk finds the changes and makes the file as one rebuild leaves it; only where
  // two or more writes change the file and a second rebuild shows does a second walk make it.
  size_t room = text.size() + text.size() / 8 + section.size() + 4;
  for (const EntryWrite<Char>& write : writes) room += write.key.size() + write.value.size() + 3;
  Append<Char> once;
  once.text.reserve(room);
  const auto putLine = [](Append<Char>& to, View<Char> name, bool hasValue, View<Char> value) {
    PutEntryLine(to, name, hasValue, value);
  };
  const auto putHeading = [](Append<Char>& to, View<Char> name) {
    to.Put(Char('['));
    to.Put(name);
    to.Put(Char(']'));
    to.Put(Char('\r'));
    to.Put(Char('\n'));
  };
  const auto addEntries = [&](Append<Char>& to) {
    for (size_t w = 0; w < writes.size(); ++w) {
      if (entryOf[w] == kNone) putLine(to, TrimLeft(writes[w].key), true, TrimLeft(writes[w].value));
    }
  };
  bool added = false;
  WalkHeld<Char>(
      text,
      [&](size_t s, const ParsedLine<Char>& parsed) {
        if (target != kNone && s == target + 1) {  // the target section ends here
          addEntries(once);
          added = true;
        }
        size += HeadingSize(parsed.name);
        if (parsed.name.empty()) {  // its lines join the section before
          if (inTarget) notPlain = true;
          rebuildShows = true;
          return;
        }
        if (EndsInBlank(parsed.name)) {
          if (target == kNone && SameName(Trim(parsed.name), sectionName)) notPlain = true;
          rebuildShows = true;
        }
        putHeading(once, parsed.name);
        inTarget = target == kNone && SameName(parsed.name, sectionName);
        if (inTarget) target = s;
        rebuiltEntries = 0;
        lastNameless = false;
      },
      [&](size_t, size_t i, const ParsedLine<Char>& parsed) {
        size += EntrySize(parsed);
        if (parsed.name.empty() && !parsed.hasValue) {  // a blank line once rebuilt
          putLine(once, parsed.name, false, parsed.value);
          rebuildShows = true;
          return;
        }
        if (parsed.name.empty() && rebuiltEntries > 0 && lastNameless) notPlain = true;
        ++rebuiltEntries;
        lastNameless = parsed.name.empty();
        if (EndsInBlank(parsed.name) || EndsInBlank(parsed.value)) {
          if (inTarget) notPlain = true;
          rebuildShows = true;
        }
        if (inTarget) {
          for (size_t w = 0; w < writes.size(); ++w) {
            if (entryOf[w] != kNone || !SameName(parsed.name, Trim(writes[w].key))) continue;
            entryOf[w] = i;
            const View<Char> value = TrimLeft(writes[w].value);
            putLine(once, parsed.name, true, value);
            if (parsed.hasValue && parsed.value == value) return;
            ++changes;
            size = size - EntrySize(parsed) + EntrySize(parsed.name, true, value);
            return;
          }
        }
        putLine(once, parsed.name, parsed.hasValue, parsed.value);
      },
      &notPlain);
  if (notPlain) return BatchOutcome::kInTurn;
  for (size_t w = 0; w < writes.size(); ++w) {
    if (entryOf[w] != kNone) continue;
    ++changes;
    size += EntrySize(TrimLeft(writes[w].key), true, TrimLeft(writes[w].value));
  }
  if (changes == 0) return BatchOutcome::kUnchanged;
  if (target == kNone) {
    size += HeadingSize(TrimLeft(section));
    putHeading(once, TrimLeft(section));
  }
  if (!added) addEntries(once);

  if (rebuildShows && changes > 1) {
    // The file as the second rebuild leaves it: no blank lines, no blanks at the end of names and values.
    Append<Char> twice;
    twice.text.reserve(size);
    added = false;
    WalkHeld<Char>(
        text,
        [&](size_t s, const ParsedLine<Char>& parsed) {
          if (target != kNone && s == target + 1) {
            addEntries(twice);
            added = true;
          }
          if (!parsed.name.empty()) putHeading(twice, TrimRight(parsed.name));
        },
        [&](size_t s, size_t i, const ParsedLine<Char>& parsed) {
          if (s == target) {
            for (size_t w = 0; w < writes.size(); ++w) {
              if (entryOf[w] != i) continue;
              putLine(twice, parsed.name, true, TrimLeft(writes[w].value));
              return;
            }
          }
          if (parsed.name.empty() && !parsed.hasValue) return;
          putLine(twice, TrimRight(parsed.name), parsed.hasValue, TrimRight(parsed.value));
        });
    if (target == kNone) putHeading(twice, TrimLeft(section));
    if (!added) addEntries(twice);
    once.text = std::move(twice.text);
  }
  if constexpr (sizeof(Char) == 1) {
    if (EncodingOf(once.text) != Encoding::kAnsi) return BatchOutcome::kInTurn;
  }
  out = std::move(once.text);
  return BatchOutcome::kWritten;
}

uint32_t CopyOut(std::string_view text, char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  if (!text.empty()) std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return static_cast<uint32_t>(text.size());
}

// A read as GetPrivateProfileStringA answers it, given the lookup of the value in the file's
// text: findAnsi(section, key) for an ANSI file, findWide(section, key) for a Unicode one.
template <typename FindAnsi, typename FindWide>
uint32_t Answer(Encoding encoding, const char* section, const char* key, const char* defaultValue, char* buffer,
                uint32_t size, FindAnsi findAnsi, FindWide findWide) {
  if (section == nullptr || key == nullptr) {
    // The listings of section or key names are not used by the program.
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    if (buffer != nullptr && size > 1) buffer[1] = '\0';
    return 0;
  }
  if (buffer == nullptr || size == 0) return 0;
  // Trailing blanks (spaces only) of the default are not part of it; its first byte stays.
  std::string_view fallback = defaultValue == nullptr ? std::string_view() : std::string_view(defaultValue);
  while (fallback.size() > 1 && fallback.back() == ' ') fallback.remove_suffix(1);

  if (encoding == Encoding::kAnsi) {
    std::optional<std::string_view> value = findAnsi(std::string_view(section), std::string_view(key));
    return CopyOut(Copied(value.value_or(fallback), size), buffer, size);
  }
  const std::u16string wideSection = Widen(section);
  const std::u16string wideKey = Widen(key);
  const std::u16string wideFallback = Widen(fallback);
  std::optional<std::u16string_view> value = findWide(std::u16string_view(wideSection), std::u16string_view(wideKey));
  return CopyOut(Narrow(Copied(value.value_or(wideFallback), size)), buffer, size);
}

// The names of the headings of the text, as ParseLine reads them (blanks around them gone, cut
// at a NUL), each followed by a NUL: the same names that the lookups of a section compare. An
// empty one ("[]", "[ ]") is left out, as kernel32 lists no nameless section.
template <typename Char>
String<Char> HeadingNames(View<Char> text) {
  String<Char> names;
  LineReader<Char> reader(text);
  View<Char> line;
  while (reader.Next(line)) {
    if (line.front() != '[') continue;
    const ParsedLine<Char> parsed = ParseLine(line);
    if (!parsed.heading || parsed.name.empty()) continue;
    names.append(parsed.name);
    names.push_back(Char(0));
  }
  return names;
}

// The first section of every name and the first entry of every key in it: the lookups of
// FindValue without a scan of the file. Besides the text it keeps, for each section that counts,
// a record of 12 bytes (where its name is, where it ends), and two hash tables of 4-byte slots,
// sized once for the heading lines and for the other lines and never more than three quarters
// full: one of the sections, one of the entries that count, each slot the place of the entry's
// line. A line takes at least two bytes and a heading four, so the parsed file takes at most
// about four times the file's size, and is made in one pass over it (and one to count its lines).
// Names are hashed with ASCII letters in lower case, and compared in the text itself.
template <typename Char>
class Lookup {
 public:
  explicit Lookup(String<Char> text) : text_(std::move(text)) {
    if (text_.size() > kMaxOffset) return;  // no such file is read; FindValue answers then
    indexed_ = true;
    const View<Char> all(text_);
    size_t headings = 0;
    size_t others = 0;
    {
      LineReader<Char> counter(all);
      View<Char> line;
      while (counter.Next(line)) ++(IsHeading(line) ? headings : others);
    }
    sections_.reserve(headings + 1);
    sectionSlots_.assign(SlotsFor(headings + 1), 0);
    entrySlots_.assign(SlotsFor(others), 0);

    // The nameless section comes first, so a "[]" heading further down never counts.
    AddSection(0, View<Char>(), HashOf(0, View<Char>()));
    bool counting = true;  // the current section is the first of its name
    LineReader<Char> reader(all);
    View<Char> line;
    while (reader.Next(line)) {
      ParsedLine<Char> parsed = ParseLine(line);
      if (parsed.heading) {
        if (counting) sections_.back().end = OffsetOf(line);
        const uint64_t hash = HashOf(0, parsed.name);
        counting = FindSection(parsed.name, hash) == kNone;  // a later section of a name does not count
        if (counting) AddSection(OffsetOf(parsed.name), parsed.name, hash);
      } else if (counting) {
        const uint32_t section = static_cast<uint32_t>(sections_.size() - 1);
        const uint64_t hash = HashOf(section + 1, parsed.name);
        if (FindEntry(section, parsed.name, hash) == kNone) Place(entrySlots_, hash, OffsetOf(line) + 1);
      }
    }
    if (counting) sections_.back().end = static_cast<uint32_t>(text_.size());
  }

  const String<Char>& Text() const { return text_; }

  // What SectionEntries gives for the text: the lines of the section that counts, from the end of
  // its heading's line to where the index saw the next heading, not the file from its start.
  String<Char> Entries(View<Char> section) const {
    if (!indexed_) return SectionEntries<Char>(text_, section);
    const std::optional<View<Char>> lines = SectionLines(section);
    if (!lines) return {};
    // No heading among these lines: the nameless section's entries are all of them.
    return SectionEntries<Char>(*lines, View<Char>());
  }

  // What SectionKeyNameViews gives for the text, from the lines of the section that counts.
  std::vector<View<Char>> KeyNameViews(View<Char> section) const {
    if (!indexed_) return SectionKeyNameViews<Char>(text_, section);
    const std::optional<View<Char>> lines = SectionLines(section);
    if (!lines) return {};
    return SectionKeyNameViews<Char>(*lines, View<Char>());
  }

  // What HeadingNames gives for the text, from the sections that count: each name once already.
  String<Char> HeadingNames() const {
    if (!indexed_) return irdesk::HeadingNames<Char>(text_);
    String<Char> names;
    for (uint32_t i = 1; i < sections_.size(); ++i) {
      names.append(SectionName(i));
      names.push_back(Char(0));
    }
    return names;
  }

  std::optional<View<Char>> Find(View<Char> section, View<Char> key) const {
    if (!indexed_) return FindValue<Char>(text_, section, key);
    section = Trim(section);
    key = Trim(key);
    const uint32_t s = FindSection(section, HashOf(0, section));
    if (s == kNone) return std::nullopt;
    const uint32_t start = FindEntry(s, key, HashOf(s + 1, key));
    if (start == kNone) return std::nullopt;
    // The line's first "=", after its name; a line without one has no value.
    const View<Char> all(text_);
    size_t at = start;
    while (at < all.size() && all[at] != '=' && all[at] != '\n' && all[at] != '\r') ++at;
    if (at == all.size() || all[at] != '=') return std::nullopt;
    size_t end = at + 1;
    while (end < all.size() && all[end] != '\n' && all[end] != '\r') ++end;
    return CutAtNul(Trim(all.substr(at + 1, end - at - 1)));
  }

 private:
  static constexpr size_t kMaxOffset = UINT32_MAX - 1;
  static constexpr uint32_t kNone = UINT32_MAX;

  struct SectionRecord {
    uint32_t nameStart;  // in text_
    uint32_t nameLength;
    uint32_t end;  // where the next heading's line begins, or the text's end
  };

  static bool IsHeading(View<Char> line) { return line.front() == '[' && line.rfind(Char(']')) != View<Char>::npos; }

  // Slots for count records, at most three quarters full.
  static size_t SlotsFor(size_t count) { return count + count / 3 + 1; }

  // Names with ASCII letters in lower case, in a space: 0 for the names of sections, 1 + its
  // index for the keys of a section.
  static uint64_t HashOf(uint64_t space, View<Char> name) {
    uint64_t hash = 0xcbf29ce484222325ull ^ (space * 0x9e3779b97f4a7c15ull);
    for (Char c : name) hash = (hash ^ static_cast<uint64_t>(Lower(c))) * 0x100000001b3ull;
    hash ^= hash >> 29;
    hash *= 0xbf58476d1ce4e5b9ull;
    return hash ^ (hash >> 32);
  }

  // The lines of the section that counts (indexed_), from the end of its heading's line to where
  // the index saw the next heading; nullopt when no section has that name.
  std::optional<View<Char>> SectionLines(View<Char> section) const {
    section = Trim(section);
    const uint32_t s = FindSection(section, HashOf(0, section));
    if (s == kNone) return std::nullopt;
    const View<Char> all(text_);
    size_t begin = 0;  // the nameless section has no heading
    if (s > 0) {
      begin = sections_[s].nameStart;
      while (begin < sections_[s].end && all[begin] != '\n' && all[begin] != '\r') ++begin;
    }
    return all.substr(begin, sections_[s].end - begin);
  }

  uint32_t OffsetOf(View<Char> part) const { return static_cast<uint32_t>(part.data() - text_.data()); }

  View<Char> SectionName(uint32_t i) const {
    return View<Char>(text_).substr(sections_[i].nameStart, sections_[i].nameLength);
  }

  // Whether the entry whose line begins at start has that name (no NUL in it): the line up to
  // its first "=" (or its end) without the blanks before that, cut at a NUL, as ParseLine has it.
  bool EntryNamed(size_t start, View<Char> name) const {
    const View<Char> all(text_);
    size_t at = start;
    for (Char c : name) {
      if (at == all.size()) return false;
      const Char t = all[at];
      if (t == '=' || t == '\n' || t == '\r' || t == 0 || Lower(t) != Lower(c)) return false;
      ++at;
    }
    if (at < all.size() && all[at] == 0) return true;  // a NUL ends the name
    // Otherwise only blanks may follow before the "=" or the line's end, and the name must not
    // end in one itself (those blanks are no part of the line's name).
    if (at > start && IsBlank(all[at - 1])) return false;
    while (at < all.size() && all[at] != '=' && all[at] != '\n' && all[at] != '\r') {
      if (!IsBlank(all[at])) return false;
      ++at;
    }
    return true;
  }

  // Open addressing with linear probing: a slot holds a section's index + 1, or the place of an
  // entry's line + 1; 0 is an empty slot.
  static size_t Home(uint64_t hash, size_t slots) {
    return static_cast<size_t>(((hash >> 32) * static_cast<uint64_t>(slots)) >> 32);
  }

  template <typename Matches>
  static uint32_t Probe(const std::vector<uint32_t>& slots, uint64_t hash, Matches matches) {
    for (size_t at = Home(hash, slots.size());; at = at + 1 == slots.size() ? 0 : at + 1) {
      if (slots[at] == 0) return kNone;
      if (matches(slots[at] - 1)) return slots[at] - 1;
    }
  }

  static void Place(std::vector<uint32_t>& slots, uint64_t hash, uint32_t held) {
    size_t at = Home(hash, slots.size());
    while (slots[at] != 0) at = at + 1 == slots.size() ? 0 : at + 1;
    slots[at] = held;
  }

  void AddSection(uint32_t nameStart, View<Char> name, uint64_t hash) {
    sections_.push_back({nameStart, static_cast<uint32_t>(name.size()), kNone});  // ends at the next heading
    Place(sectionSlots_, hash, static_cast<uint32_t>(sections_.size()));
  }

  uint32_t FindSection(View<Char> name, uint64_t hash) const {
    return Probe(sectionSlots_, hash, [&](uint32_t i) { return SameName(SectionName(i), name); });
  }

  // The place of the line of the section's entry of that name.
  uint32_t FindEntry(uint32_t section, View<Char> name, uint64_t hash) const {
    const SectionRecord& s = sections_[section];
    return Probe(entrySlots_, hash,
                 [&](uint32_t start) { return start >= s.nameStart && start < s.end && EntryNamed(start, name); });
  }

  String<Char> text_;
  bool indexed_ = false;
  std::vector<SectionRecord> sections_;
  std::vector<uint32_t> sectionSlots_;
  std::vector<uint32_t> entrySlots_;
};

// A section's entries copied as GetPrivateProfileSectionA copies them: with room for the list's
// final NUL, a cut list ends in two NULs at size - 2 and size - 1 (size > 0).
uint32_t CopySection(const std::string& entries, char* buffer, uint32_t size) {
  if (size < 2) {
    buffer[0] = '\0';
    return 0;
  }
  if (entries.size() > size - 1) {
    std::memcpy(buffer, entries.data(), size - 2);
    buffer[size - 2] = '\0';
    buffer[size - 1] = '\0';
    return size - 2;
  }
  if (!entries.empty()) std::memcpy(buffer, entries.data(), entries.size());
  buffer[entries.size()] = '\0';
  if (entries.empty() && size > 1) buffer[1] = '\0';
  return static_cast<uint32_t>(entries.size() == 0 ? 0 : entries.size());
}

// The first of each name among found, in their order: names that match without regard to ASCII
// letter case are one name. One pass through a table of the places of the names kept, hashed
// with ASCII letters in lower case (a sort of the names took log n comparisons of each), and only
// the names kept are copied.
std::vector<std::string> FirstOfEachName(const std::vector<std::string_view>& found) {
  std::vector<std::string> names;
  names.reserve(found.size());
  std::vector<uint32_t> slots(found.size() + found.size() / 3 + 1, 0);  // a kept name's index + 1
  for (size_t i = 0; i < found.size(); ++i) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : found[i]) hash = (hash ^ static_cast<uint8_t>(Lower(c))) * 0x100000001b3ull;
    hash ^= hash >> 29;
    hash *= 0xbf58476d1ce4e5b9ull;
    size_t at = static_cast<size_t>(((hash >> 32) * static_cast<uint64_t>(slots.size())) >> 32);
    bool repeated = false;
    while (slots[at] != 0 && !repeated) {
      repeated = SameName(found[slots[at] - 1], found[i]);
      at = at + 1 == slots.size() ? 0 : at + 1;
    }
    if (repeated) continue;
    slots[at] = static_cast<uint32_t>(i + 1);
    names.emplace_back(found[i]);
  }
  return names;
}

// The names of the keys with a value among a section's entries (SectionEntries, in ANSI), each
// once: the first of names that match without regard to ASCII letter case.
std::vector<std::string> KeyNamesOf(const std::string& entries) {
  std::vector<std::string_view> found;
  std::string_view rest(entries);
  while (!rest.empty()) {
    const size_t end = rest.find('\0');
    const std::string_view entry = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    const size_t equals = entry.find('=');
    if (equals == std::string_view::npos) continue;  // a line without "=" names no key
    const std::string_view name = entry.substr(0, equals);
    if (name.empty() || name.front() == ';') continue;
    found.push_back(name);
  }
  return FirstOfEachName(found);
}

// Whether name begins with prefix, ASCII letter case aside.
bool BeginsWith(std::string_view name, std::string_view prefix) {
  return name.size() >= prefix.size() && SameName(name.substr(0, prefix.size()), prefix);
}

// The section names of a list of NUL-ended names (in ANSI) that begin with prefix, each once.
// Only those are collected: a file of many sections asks for the few of one kind.
std::vector<std::string> SectionNamesOf(const std::string& headings, std::string_view prefix) {
  std::vector<std::string_view> found;
  std::string_view rest(headings);
  while (!rest.empty()) {
    const size_t end = rest.find('\0');
    const std::string_view name = rest.substr(0, end);
    if (BeginsWith(name, prefix)) found.push_back(name);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  return FirstOfEachName(found);
}

}  // namespace

uint32_t ProfileGetString(const std::optional<std::string>& contents, const char* section, const char* key,
                          const char* defaultValue, char* buffer, uint32_t size) {
  const Encoding encoding = contents ? EncodingOf(*contents) : Encoding::kAnsi;
  const std::u16string wide = encoding == Encoding::kAnsi ? std::u16string() : Decode(*contents, encoding);
  return Answer(
      encoding, section, key, defaultValue, buffer, size,
      [&](std::string_view s, std::string_view k) {
        return contents ? FindValue<char>(*contents, s, k) : std::nullopt;
      },
      [&](std::u16string_view s, std::u16string_view k) { return FindValue<char16_t>(wide, s, k); });
}

std::optional<std::string> ProfileRewrite(const std::optional<std::string>& contents, const char* section,
                                          const char* key, const char* value) {
  if (section == nullptr) return std::nullopt;
  const std::string_view before = contents ? std::string_view(*contents) : std::string_view();
  const Encoding encoding = EncodingOf(before);
  if (encoding == Encoding::kAnsi) {
    const std::string_view keyView = key == nullptr ? "" : key;
    const std::string_view valueView = value == nullptr ? "" : value;
    return Written<char>(before, section, key == nullptr ? nullptr : &keyView, value == nullptr ? nullptr : &valueView);
  }
  const std::u16string wideKey = Widen(key == nullptr ? "" : key);
  const std::u16string wideValue = Widen(value == nullptr ? "" : value);
  const std::u16string_view keyView = wideKey;
  const std::u16string_view valueView = wideValue;
  std::optional<std::u16string> written =
      Written<char16_t>(Decode(before, encoding), Widen(section), key == nullptr ? nullptr : &keyView,
                        value == nullptr ? nullptr : &valueView);
  if (!written) return std::nullopt;
  return Encode(*written, encoding);
}

std::optional<std::string> ProfileRewriteEntries(const std::optional<std::string>& contents, const char* section,
                                                 const ProfileEntries& entries) {
  if (section == nullptr || entries.empty()) return std::nullopt;
  const Encoding encoding = EncodingOf(contents ? std::string_view(*contents) : std::string_view());
  if (encoding == Encoding::kAnsi) {
    // Where the file is not plain, the first write rebuilds it, and the rest go at once on that
    // if they can; through the whole write each time, as a write may make the file read as Unicode.
    std::optional<std::string> now;  // the file after the writes so far, when they changed it
    bool tryAtOnce = true;           // the file has changed since the last try
    for (size_t next = 0; next < entries.size(); ++next) {
      const std::optional<std::string>& file = now ? now : contents;
      const std::string_view text = file ? std::string_view(*file) : std::string_view();
      if (tryAtOnce && EncodingOf(text) == Encoding::kAnsi) {
        std::vector<EntryWrite<char>> writes;
        writes.reserve(entries.size() - next);
        for (size_t i = next; i < entries.size(); ++i) writes.push_back({entries[i].first, entries[i].second});
        std::string written;
        const BatchOutcome outcome = WrittenAtOnce<char>(text, section, writes, written);
        if (outcome == BatchOutcome::kUnchanged) return now;
        if (outcome == BatchOutcome::kWritten) return written;
      }
      std::optional<std::string> changed =
          ProfileRewrite(file, section, entries[next].first.c_str(), entries[next].second.c_str());
      tryAtOnce = changed.has_value();
      if (changed) now = std::move(changed);
    }
    return now;
  }
  // The byte-order mark stays, and with it the encoding: the writes on the text decoded once.
  std::u16string text = Decode(*contents, encoding);
  const std::u16string wideSection = Widen(section);
  std::vector<std::u16string> wide;
  wide.reserve(2 * entries.size());
  for (const auto& [key, value] : entries) {
    wide.push_back(Widen(key.c_str()));
    wide.push_back(Widen(value.c_str()));
  }
  std::vector<EntryWrite<char16_t>> writes;
  writes.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) writes.push_back({wide[2 * i], wide[2 * i + 1]});
  bool changed = false;
  bool tryAtOnce = true;
  for (size_t next = 0; next < writes.size(); ++next) {
    if (tryAtOnce) {
      const std::vector<EntryWrite<char16_t>> rest(writes.begin() + static_cast<std::ptrdiff_t>(next), writes.end());
      std::u16string written;
      const BatchOutcome outcome = WrittenAtOnce<char16_t>(text, wideSection, rest, written);
      if (outcome == BatchOutcome::kUnchanged) break;
      if (outcome == BatchOutcome::kWritten) return Encode(written, encoding);
    }
    std::optional<std::u16string> after = Written<char16_t>(text, wideSection, &writes[next].key, &writes[next].value);
    tryAtOnce = after.has_value();
    if (!after) continue;
    text = std::move(*after);
    changed = true;
  }
  if (!changed) return std::nullopt;
  return Encode(text, encoding);
}

std::string ProfileWriteString(const std::optional<std::string>& contents, const char* section, const char* key,
                               const char* value) {
  std::optional<std::string> written = ProfileRewrite(contents, section, key, value);
  if (written) return std::move(*written);
  return contents.value_or(std::string());
}

struct ProfileIndex::Tables {
  Encoding encoding = Encoding::kAnsi;
  std::optional<Lookup<char>> ansi;
  std::optional<Lookup<char16_t>> wide;
};

ProfileIndex::ProfileIndex(const std::optional<std::string>& contents)
    : ProfileIndex(contents ? std::optional<std::string>(*contents) : std::nullopt) {}

ProfileIndex::ProfileIndex(std::optional<std::string>&& contents) : tables_(std::make_unique<Tables>()) {
  if (!contents) return;
  tables_->encoding = EncodingOf(*contents);
  if (tables_->encoding == Encoding::kAnsi) {
    tables_->ansi.emplace(std::move(*contents));
  } else {
    tables_->wide.emplace(Decode(*contents, tables_->encoding));
  }
}

uint32_t ProfileIndex::GetSection(const char* section, char* buffer, uint32_t size) const {
  if (buffer == nullptr || size == 0) return 0;
  return CopySection(SectionEntries(section), buffer, size);
}

std::vector<std::string> ProfileIndex::KeyNames(const char* section) const {
  if (section == nullptr || (!tables_->ansi && !tables_->wide)) return {};
  // An ANSI file's names straight from its lines; a Unicode file's as narrowed, where names that
  // differ only where narrowing gives "?" become one name.
  if (tables_->ansi) return FirstOfEachName(tables_->ansi->KeyNameViews(section));
  return KeyNamesOf(SectionEntries(section));
}

std::vector<std::string> ProfileIndex::SectionNames(std::string_view prefix) const {
  if (tables_->ansi) return SectionNamesOf(tables_->ansi->HeadingNames(), prefix);
  // Names that differ only where narrowing gives "?" become one name.
  if (tables_->wide) return SectionNamesOf(Narrow(tables_->wide->HeadingNames()), prefix);
  return {};
}

std::string ProfileIndex::SectionEntries(const char* section) const {
  if (section == nullptr) return {};
  if (tables_->ansi) return tables_->ansi->Entries(section);
  if (tables_->wide) return Narrow(tables_->wide->Entries(Widen(section)));
  return {};
}

const std::string* ProfileIndex::Bytes() const { return tables_->ansi ? &tables_->ansi->Text() : nullptr; }

ProfileIndex::~ProfileIndex() = default;
ProfileIndex::ProfileIndex(ProfileIndex&&) noexcept = default;
ProfileIndex& ProfileIndex::operator=(ProfileIndex&&) noexcept = default;

std::vector<std::string> ProfileIndex::GetStrings(const char* section, const std::vector<std::string>& keys,
                                                  const char* defaultValue, uint32_t size) const {
  std::vector<std::string> values;
  values.reserve(keys.size());
  std::vector<char> buffer(size + 1);
  for (const std::string& key : keys) {
    const uint32_t copied = GetString(section, key.c_str(), defaultValue, buffer.data(), size);
    values.emplace_back(buffer.data(), copied);
  }
  return values;
}

uint32_t ProfileIndex::GetString(const char* section, const char* key, const char* defaultValue, char* buffer,
                                 uint32_t size) const {
  const Tables& t = *tables_;
  return Answer(
      t.encoding, section, key, defaultValue, buffer, size,
      [&](std::string_view s, std::string_view k) { return t.ansi ? t.ansi->Find(s, k) : std::nullopt; },
      [&](std::u16string_view s, std::u16string_view k) { return t.wide->Find(s, k); });
}

struct ProfileListing::Names {
  struct Found {
    bool hasValue;
    std::string value;
  };
  std::unordered_map<std::string, Found> byName;  // ASCII letters in lower case; the first entry
};

ProfileListing::ProfileListing(std::string_view listing) : names_(std::make_unique<Names>()) {
  while (!listing.empty()) {
    const size_t end = listing.find('\0');
    const std::string_view entry = listing.substr(0, end);
    listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
    const size_t eq = entry.find('=');
    std::string name(entry.substr(0, eq));
    for (char& c : name) c = Lower(c);
    Names::Found found{eq != std::string_view::npos,
                       eq == std::string_view::npos ? "" : std::string(entry.substr(eq + 1))};
    names_->byName.try_emplace(std::move(name), std::move(found));
  }
}

ProfileListing::~ProfileListing() = default;

bool ProfileListing::Covers(const char* key) const {
  if (key == nullptr) return false;
  const std::string_view name = Trim(std::string_view(key));
  if (name.empty() || name.front() == ';') return false;
  for (char c : name) {
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  }
  return true;
}

uint32_t ProfileListing::GetString(const char* key, const char* defaultValue, char* buffer, uint32_t size) const {
  return Answer(
      Encoding::kAnsi, "", key, defaultValue, buffer, size,
      [&](std::string_view, std::string_view k) -> std::optional<std::string_view> {
        std::string name(Trim(k));
        for (char& c : name) c = Lower(c);
        auto found = names_->byName.find(name);
        if (found == names_->byName.end() || !found->second.hasValue) return std::nullopt;
        return std::string_view(found->second.value);
      },
      [](std::u16string_view, std::u16string_view) { return std::optional<std::u16string_view>(); });
}

uint32_t ProfileGetSection(const std::optional<std::string>& contents, const char* section, char* buffer,
                           uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  std::string entries;
  if (contents && section != nullptr) {
    Encoding encoding = EncodingOf(*contents);
    if (encoding == Encoding::kAnsi) {
      entries = SectionEntries<char>(*contents, section);
    } else {
      entries = Narrow(SectionEntries<char16_t>(Decode(*contents, encoding), Widen(section)));
    }
  }
  return CopySection(entries, buffer, size);
}

std::vector<std::string> ProfileKeyNames(const std::optional<std::string>& contents, const char* section) {
  if (!contents || section == nullptr) return {};
  // The section's entries as a whole-section read gives them (which it never cuts here).
  const Encoding encoding = EncodingOf(*contents);
  return KeyNamesOf(encoding == Encoding::kAnsi
                        ? SectionEntries<char>(*contents, section)
                        : Narrow(SectionEntries<char16_t>(Decode(*contents, encoding), Widen(section))));
}

std::vector<std::string> ProfileSectionNames(const std::optional<std::string>& contents, std::string_view prefix) {
  if (!contents) return {};
  const Encoding encoding = EncodingOf(*contents);
  return SectionNamesOf(encoding == Encoding::kAnsi ? HeadingNames<char>(*contents)
                                                    : Narrow(HeadingNames<char16_t>(Decode(*contents, encoding))),
                        prefix);
}

}  // namespace irdesk
