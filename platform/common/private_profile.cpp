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

#include <cstring>
#include <string_view>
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
template <typename Char>
bool IsBlank(Char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x1a;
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
  return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c - 'A' + 'a') : c;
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
  parsed.name = CutAtNul(Trim(line.substr(0, eq)));
  parsed.nothingBeforeEquals = Trim(line.substr(0, eq)).empty();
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
      while (pos_ < text_.size() && text_[pos_] != '\n' && text_[pos_] != '\r') ++pos_;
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
  View<Char> text_;
  size_t pos_ = 0;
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

// The entries of the first section of that name, "name=value" or the line without "=", each
// followed by a NUL; ";" comment lines are left out.
template <typename Char>
String<Char> SectionEntries(View<Char> text, View<Char> section) {
  section = Trim(section);
  bool inSection = section.empty();
  bool sectionSeen = inSection;
  String<Char> entries;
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
    if (!inSection || line.front() == ';') continue;
    entries.append(parsed.name);
    if (parsed.hasValue) {
      entries.push_back(Char('='));
      entries.append(parsed.value);
    }
    entries.push_back(Char(0));
  }
  return entries;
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

// The file as kernel32 holds it while writing.
template <typename Char>
struct Entry {
  String<Char> name;
  bool hasValue = false;
  String<Char> value;
};

template <typename Char>
struct Section {
  String<Char> name;
  std::vector<Entry<Char>> entries;
};

template <typename Char>
std::vector<Section<Char>> Load(View<Char> text) {
  std::vector<Section<Char>> sections(1);  // the lines before the first heading
  LineReader<Char> reader(text);
  View<Char> line;
  while (reader.Next(line)) {
    ParsedLine<Char> parsed = ParseLine(line);
    if (parsed.heading) {
      sections.push_back({String<Char>(parsed.name), {}});
      continue;
    }
    std::vector<Entry<Char>>& entries = sections.back().entries;
    // kernel32 drops an entry "=value" when the entry before it in the section has no name
    // either (an entry "=value", or one whose name a NUL ends at once, such as a line holding
    // only a NUL). A read never sees the difference: the first entry of a name wins.
    if (parsed.nothingBeforeEquals && !entries.empty() && entries.back().name.empty()) continue;
    entries.push_back({String<Char>(parsed.name), parsed.hasValue, String<Char>(parsed.value)});
  }
  return sections;
}

template <typename Char>
String<Char> Save(const std::vector<Section<Char>>& sections) {
  const Char kLineEnd[] = {'\r', '\n', 0};
  String<Char> text;
  for (const Section<Char>& section : sections) {
    // A section without a name has no heading line (so a "[]" section joins the one before it
    // when the file is read again, as with kernel32).
    if (!section.name.empty()) {
      text.push_back('[');
      text += section.name;
      text.push_back(']');
      text += kLineEnd;
    }
    for (const Entry<Char>& entry : section.entries) {
      text += entry.name;
      if (entry.hasValue) {
        text.push_back('=');
        text += entry.value;
      }
      text += kLineEnd;
    }
  }
  return text;
}

template <typename Char>
Section<Char>* FindSection(std::vector<Section<Char>>& sections, View<Char> name) {
  for (Section<Char>& section : sections) {
    if (SameName(View<Char>(section.name), name)) return &section;
  }
  return nullptr;
}

// The file after the write, or nullopt when nothing changes. A null key deletes the section, a
// null value (with a key) the key.
template <typename Char>
std::optional<String<Char>> Written(View<Char> text, View<Char> section, const View<Char>* key,
                                    const View<Char>* value) {
  std::vector<Section<Char>> sections = Load(text);
  if (key == nullptr) {
    for (size_t i = 0; i < sections.size(); ++i) {
      if (SameName(View<Char>(sections[i].name), section)) {
        sections.erase(sections.begin() + static_cast<std::ptrdiff_t>(i));
        return Save(sections);
      }
    }
    return std::nullopt;
  }
  if (value == nullptr) {
    // Unlike a read or a write, a deletion looks in every section of that name, in order, and
    // deletes the first entry of the key it finds (so kernel32 does).
    for (Section<Char>& candidate : sections) {
      if (!SameName(View<Char>(candidate.name), section)) continue;
      for (size_t i = 0; i < candidate.entries.size(); ++i) {
        if (SameName(View<Char>(candidate.entries[i].name), *key)) {
          candidate.entries.erase(candidate.entries.begin() + static_cast<std::ptrdiff_t>(i));
          return Save(sections);
        }
      }
    }
    return std::nullopt;
  }

  // Names are matched blank-trimmed; new names and the value keep their trailing blanks.
  View<Char> newValue = TrimLeft(*value);
  Section<Char>* target = FindSection(sections, Trim(section));
  if (target == nullptr) {
    sections.push_back({String<Char>(TrimLeft(section)), {}});
    target = &sections.back();
  }
  Entry<Char>* entry = nullptr;
  for (Entry<Char>& candidate : target->entries) {
    if (SameName(View<Char>(candidate.name), Trim(*key))) {
      entry = &candidate;
      break;
    }
  }
  if (entry == nullptr) {
    target->entries.push_back({String<Char>(TrimLeft(*key)), false, {}});
    entry = &target->entries.back();
  } else if (entry->hasValue && View<Char>(entry->value) == newValue) {
    return std::nullopt;
  }
  entry->hasValue = true;
  entry->value = String<Char>(newValue);
  return Save(sections);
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

// The first section of every name and the first entry of every key in it, by name with ASCII
// letters in lower case: the lookups of FindValue without a scan of the file.
template <typename Char>
class Lookup {
 public:
  explicit Lookup(String<Char> text) : text_(std::move(text)) {
    // The nameless section comes first, so a "[]" heading further down never counts.
    Keys* current = &sections_[String<Char>()];
    LineReader<Char> reader(text_);
    View<Char> line;
    while (reader.Next(line)) {
      ParsedLine<Char> parsed = ParseLine(line);
      if (parsed.heading) {
        auto [where, isNew] = sections_.try_emplace(Lowered(parsed.name));
        current = isNew ? &where->second : nullptr;  // a later section of a name does not count
      } else if (current != nullptr) {
        const size_t offset = static_cast<size_t>(parsed.value.data() - text_.data());
        current->try_emplace(Lowered(parsed.name),
                             Found{parsed.hasValue, parsed.hasValue ? offset : 0, parsed.value.size()});
      }
    }
  }

  std::optional<View<Char>> Find(View<Char> section, View<Char> key) const {
    auto keys = sections_.find(Lowered(Trim(section)));
    if (keys == sections_.end()) return std::nullopt;
    auto found = keys->second.find(Lowered(Trim(key)));
    if (found == keys->second.end() || !found->second.hasValue) return std::nullopt;
    return View<Char>(text_).substr(found->second.offset, found->second.length);
  }

 private:
  struct Found {
    bool hasValue;
    size_t offset;  // of the value in text_
    size_t length;
  };
  using Keys = std::unordered_map<String<Char>, Found>;

  static String<Char> Lowered(View<Char> name) {
    String<Char> lowered(name);
    for (Char& c : lowered) c = Lower(c);
    return lowered;
  }

  String<Char> text_;
  std::unordered_map<String<Char>, Keys> sections_;
};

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

std::string ProfileWriteString(const std::optional<std::string>& contents, const char* section, const char* key,
                               const char* value) {
  std::string unchanged = contents.value_or(std::string());
  if (section == nullptr) return unchanged;
  Encoding encoding = EncodingOf(unchanged);
  if (encoding == Encoding::kAnsi) {
    const std::string_view keyView = key == nullptr ? "" : key;
    const std::string_view valueView = value == nullptr ? "" : value;
    std::optional<std::string> written =
        Written<char>(unchanged, section, key == nullptr ? nullptr : &keyView, value == nullptr ? nullptr : &valueView);
    return written ? *written : unchanged;
  }
  const std::u16string wideKey = Widen(key == nullptr ? "" : key);
  const std::u16string wideValue = Widen(value == nullptr ? "" : value);
  const std::u16string_view keyView = wideKey;
  const std::u16string_view valueView = wideValue;
  std::optional<std::u16string> written =
      Written<char16_t>(Decode(unchanged, encoding), Widen(section), key == nullptr ? nullptr : &keyView,
                        value == nullptr ? nullptr : &valueView);
  return written ? Encode(*written, encoding) : unchanged;
}

struct ProfileIndex::Tables {
  Encoding encoding = Encoding::kAnsi;
  std::optional<Lookup<char>> ansi;
  std::optional<Lookup<char16_t>> wide;
};

ProfileIndex::ProfileIndex(const std::optional<std::string>& contents) : tables_(std::make_unique<Tables>()) {
  if (!contents) return;
  tables_->encoding = EncodingOf(*contents);
  if (tables_->encoding == Encoding::kAnsi) {
    tables_->ansi.emplace(*contents);
  } else {
    tables_->wide.emplace(Decode(*contents, tables_->encoding));
  }
}

ProfileIndex::~ProfileIndex() = default;
ProfileIndex::ProfileIndex(ProfileIndex&&) noexcept = default;
ProfileIndex& ProfileIndex::operator=(ProfileIndex&&) noexcept = default;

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
  // Room for the list's final NUL: a cut list ends in two NULs at size - 2 and size - 1.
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

std::vector<std::string> ProfileKeyNames(const std::optional<std::string>& contents, const char* section) {
  std::vector<std::string> names;
  if (!contents || section == nullptr) return names;
  // The section's entries as a whole-section read gives them: none is longer than the file.
  std::string entries(2 * contents->size() + 2, '\0');
  const uint32_t copied = ProfileGetSection(contents, section, entries.data(), static_cast<uint32_t>(entries.size()));
  std::string_view rest(entries.data(), copied);
  while (!rest.empty()) {
    const size_t end = rest.find('\0');
    const std::string_view entry = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    const size_t equals = entry.find('=');
    if (equals == std::string_view::npos) continue;  // a line without "=" names no key
    const std::string_view name = entry.substr(0, equals);
    if (name.empty() || name.front() == ';') continue;
    bool seen = false;
    for (const std::string& known : names) seen = seen || SameName(std::string_view(known), name);
    if (!seen) names.emplace_back(name);
  }
  return names;
}

}  // namespace irdesk
