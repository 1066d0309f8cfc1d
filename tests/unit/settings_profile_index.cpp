// The parsed file (ProfileIndex, which the Linux backend keeps for its reads) against the reader's
// own scan of the same bytes (ProfileGetString, ProfileGetSection, ProfileKeyNames, whose
// results the Windows build compares with kernel32): files of every shape the index must tell
// apart, read for every name in them; and the write that reports no change (ProfileRewrite)
// against the write that returns the file.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/common/private_profile.h"

namespace irdesk {
namespace {

std::string Utf16Le(const std::string& ascii) {
  std::string bytes = "\xFF\xFE";
  for (char c : ascii) bytes += std::string{c, '\0'};
  return bytes;
}

// Any UTF-16 text, as a file with its byte-order mark.
std::string Utf16Le(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) bytes += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  return bytes;
}

const std::string kNul(1, '\0');

bool EncodedAsAnsi(const std::optional<std::string>& contents) {
  if (!contents) return true;
  for (const char* mark : {"\xFF\xFE", "\xFE\xFF", "\xEF\xBB\xBF"}) {
    if (contents->rfind(mark, 0) == 0) return false;
  }
  return true;
}

struct IndexFile {
  const char* name;
  std::optional<std::string> contents;
};

void PrintTo(const IndexFile& file, std::ostream* os) { *os << file.name; }

const IndexFile kFiles[] = {
    {"NoFile", std::nullopt},
    {"Empty", ""},
    {"Plain", "[S]\r\na=1\r\nb=2\r\n[T]\r\na=3\r\n"},
    {"BeforeTheFirstHeading", "a=0\r\n;c\r\n[S]\r\na=1\r\n"},
    {"LaterSectionOfTheName", "[S]\r\na=1\r\n[T]\r\n[s]\r\na=2\r\nb=2\r\n[S]\r\nc=3\r\n"},
    {"EmptyHeadingJoinsNothing", "a=0\r\n[S]\r\na=1\r\n[]\r\nb=2\r\n[ ]\r\nc=3\r\n"},
    {"FirstEntryOfAKeyCounts", "[S]\r\na=1\r\nA=2\r\n a =3\r\n"},
    {"LineWithoutEqualsHidesTheKey", "[S]\r\na\r\na=1\r\nb=1\r\nb\r\n"},
    {"BlanksAroundNamesAndValues",
     "[ S \t]\r\n\t a \t= \t v w \t\r\n  b  =  \r\n\x1a"
     "c\x1a=\x1a"
     "d\x1a\r\n"},
    {"NulsEndNamesAndValues",
     "[S" + kNul + "x]\r\na" + kNul + "z=1\r\nb =2" + kNul + "3\r\nc  " + kNul + "=4\r\nc=5\r\n" + kNul + "=6\r\n"},
    {"NamesThatArePrefixes", "[S]\r\nab=1\r\na=2\r\nabc=3\r\na b=4\r\nab c=5\r\n[SS]\r\nab=6\r\n"},
    {"NamelessEntries", "[S]\r\n=1\r\n=2\r\n" + kNul + "=3\r\na=4\r\n"},
    {"HeadingWithoutClose", "[S\r\na=1\r\n[T]x]\r\na=2\r\n[U] ; c\r\na=3\r\n"},
    {"LineEnds", "[S]\ra=1\n\n\rb=2\r\r\nc=3"},
    {"Quotes", "[S]\r\na=\"v\"\r\nb='w'\r\nc=\"x'\r\nd=\"\r\n"},
    {"EqualsInTheValue", "[S]\r\na==1=2\r\nb=c=d\r\n"},
    {"AnsiLetters", "[\xC4]\r\n\xE9=1\r\n\xC9=2\r\n"},
    {"HeadingsWithoutEntries", "a=0\r\n[S]\r\n[T] x=1\r\n\r\n  [U]"},
    {"Utf16", Utf16Le("[S]\r\na=1\r\n[s]\r\nb=2\r\nA=3\r\n")},
    {"Utf16NamesThatNarrowAlike", Utf16Le(u"[\u03B1]\r\na=1\r\n[\u03B2]\r\nb=2\r\n")},
    {"Utf8", "\xEF\xBB\xBF[S]\r\na=\xC3\xA9\r\nb\r\nb=2\r\n"},
};

// Every name the files hold, and some they do not, as reads may give them.
const char* const kNames[] = {"",   " ",   "S",   "s",    " S ", "T", "U", "SS",   "a",    "A",    " a ", "b",  "c",
                              "ab", "a b", "abc", "ab c", "d",   "z", "x", "\xC4", "\xE9", "\xC9", "a=b", ";c", "[S"};

class ProfileIndexAgainstScan : public ::testing::TestWithParam<IndexFile> {};

TEST_P(ProfileIndexAgainstScan, EveryReadGivesWhatTheScanGives) {
  const std::optional<std::string>& contents = GetParam().contents;
  const ProfileIndex index(contents);
  for (const char* section : kNames) {
    for (const char* key : kNames) {
      for (uint32_t size : {255u, 3u, 1u}) {
        char scanned[256] = {};
        char indexed[256] = {};
        const uint32_t s = ProfileGetString(contents, section, key, "DEF", scanned, size);
        const uint32_t i = index.GetString(section, key, "DEF", indexed, size);
        EXPECT_EQ(std::string(indexed, i), std::string(scanned, s))
            << "[" << section << "] " << key << " with a buffer of " << size;
      }
    }
    char scanned[64] = {};
    char indexed[64] = {};
    const uint32_t s = ProfileGetSection(contents, section, scanned, sizeof scanned);
    const uint32_t i = index.GetSection(section, indexed, sizeof indexed);
    EXPECT_EQ(std::string(indexed, i + 1), std::string(scanned, s + 1)) << "the listing of [" << section << "]";
    EXPECT_EQ(index.KeyNames(section), ProfileKeyNames(contents, section)) << "the keys of [" << section << "]";
  }
  EXPECT_EQ(index.SectionNames(), ProfileSectionNames(contents));
}

TEST_P(ProfileIndexAgainstScan, ARewriteIsTheWriteThatChangesTheFile) {
  const std::optional<std::string>& contents = GetParam().contents;
  for (const char* section : kNames) {
    for (const char* key : {"a", "b", "new", ""}) {
      for (const char* value : {"1", "v w", static_cast<const char*>(nullptr)}) {
        const std::string written = ProfileWriteString(contents, section, key, value);
        const std::optional<std::string> rewritten = ProfileRewrite(contents, section, key, value);
        if (rewritten) {
          EXPECT_EQ(*rewritten, written);
          // Made in one piece, at the size its walk measured (from 30 bytes on, the standard
          // library's string holds exactly what was reserved; a Unicode file is encoded anew).
          if (rewritten->size() >= 30 && EncodedAsAnsi(contents)) {
            EXPECT_EQ(rewritten->capacity(), rewritten->size()) << "[" << section << "] " << key;
          }
        } else {
          EXPECT_EQ(written, contents.value_or("")) << "[" << section << "] " << key;
        }
      }
    }
    EXPECT_EQ(ProfileRewrite(contents, section, nullptr, nullptr).value_or(contents.value_or("")),
              ProfileWriteString(contents, section, nullptr, nullptr));
  }
}

// A batch of writes (the placement's four keys in one rewrite) leaves the file as the writes one
// after another do, on files whose rebuild joins, drops or renames lines (where the batch
// falls back to the writes in turn) as on plain ones, for batches of new and existing keys,
// repeated keys and values that make new lines.
TEST_P(ProfileIndexAgainstScan, ABatchOfWritesIsTheWritesInTurn) {
  const std::optional<std::string>& contents = GetParam().contents;
  const ProfileEntries batches[] = {
      {{"a", "1"}, {"b", "v w"}, {"new", "2"}},
      {{"new", "1"}, {"New2", " 2"}},
      {{"b", "2"}, {" a ", "1"}},
      {{"a", "1"}, {"b", "1"}},
      {{"a", "x"}, {"A", "y"}},
      {{"a", "1\r\nb=5"}, {"b", "3"}},
      {{"", "1"}, {"b", "2"}},
      {{"[x", "1]"}, {"a", "2"}},
      {{"\xEF\xBB\xBFk", "1"}, {"a", "2"}},
  };
  for (const char* section : kNames) {
    for (const ProfileEntries& batch : batches) {
      std::optional<std::string> inTurn;
      for (const auto& [key, value] : batch) {
        std::optional<std::string> next =
            ProfileRewrite(inTurn ? inTurn : contents, section, key.c_str(), value.c_str());
        if (next) inTurn = std::move(next);
      }
      EXPECT_EQ(ProfileRewriteEntries(contents, section, batch), inTurn)
          << "[" << section << "] " << batch[0].first << "=" << batch[0].second;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, ProfileIndexAgainstScan, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<IndexFile>& info) { return info.param.name; });

// The key names of a section: each name once, the first spelling of names that differ only in
// ASCII letter case, in file order; comment lines, lines without "=" and nameless entries name
// no key.
TEST(ProfileKeyNames, FirstSpellingOfEachNameInFileOrder) {
  const std::optional<std::string> file =
      "[S]\r\nb=1\r\nA=2\r\na=3\r\n;c=4\r\nB=5\r\nplain\r\n=6\r\nc=7\r\n\xC4=8\r\n\xE4=9\r\nab=10\r\naB=11\r\n"
      "[T]\r\nd=12\r\n";
  const std::vector<std::string> expected = {"b", "A", "c", "\xC4", "\xE4", "ab"};
  EXPECT_EQ(ProfileKeyNames(file, "S"), expected);
  EXPECT_EQ(ProfileIndex(file).KeyNames("s"), expected);
}

// A write rebuilds the file around the change wherever it lies: a new key at the end of a section
// in the middle of the file, a key or section deleted at its start or end.
TEST(ProfileRewrite, ChangesWhereverTheyLie) {
  const std::string file = "a=0\n[S]\nb=1\n\n[T]\nc=2\n[S]\nd=3\n";
  struct Row {
    const char* section;
    const char* key;
    const char* value;
    std::optional<std::string> expected;
  } rows[] = {
      {"S", "e", "4", "a=0\r\n[S]\r\nb=1\r\ne=4\r\n[T]\r\nc=2\r\n[S]\r\nd=3\r\n"},
      {"", "e", "4", "a=0\r\ne=4\r\n[S]\r\nb=1\r\n[T]\r\nc=2\r\n[S]\r\nd=3\r\n"},
      {"T", "e", "4", "a=0\r\n[S]\r\nb=1\r\n[T]\r\nc=2\r\ne=4\r\n[S]\r\nd=3\r\n"},
      {"U", "e", "4", "a=0\r\n[S]\r\nb=1\r\n[T]\r\nc=2\r\n[S]\r\nd=3\r\n[U]\r\ne=4\r\n"},
      {"S", "d", "4", "a=0\r\n[S]\r\nb=1\r\nd=4\r\n[T]\r\nc=2\r\n[S]\r\nd=3\r\n"},
      {"S", "b", "1", std::nullopt},
      {"S", "d", nullptr, "a=0\r\n[S]\r\nb=1\r\n[T]\r\nc=2\r\n[S]\r\n"},
      {"", "a", nullptr, "[S]\r\nb=1\r\n[T]\r\nc=2\r\n[S]\r\nd=3\r\n"},
      {"S", nullptr, nullptr, "a=0\r\n[T]\r\nc=2\r\n[S]\r\nd=3\r\n"},
      {"", nullptr, nullptr, "[S]\r\nb=1\r\n[T]\r\nc=2\r\n[S]\r\nd=3\r\n"},
      {"V", nullptr, nullptr, std::nullopt},
      {"T", "x", nullptr, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("[") + row.section + "] " + (row.key ? row.key : "(no key)"));
    EXPECT_EQ(ProfileRewrite(file, row.section, row.key, row.value), row.expected);
  }
}

}  // namespace
}  // namespace irdesk
