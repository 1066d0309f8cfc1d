// Settings.ini cases through the real backend on real files: in the Windows build kernel32's
// GetPrivateProfileStringA and WritePrivateProfileStringA (under Wine), in the Linux build the
// backend's own reader and writer. Both builds must give the same results.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "actions/action_table.h"
#include "platform/os.h"
#include "settings/ini.h"
#include "tests/support/test_host.h"

namespace irdesk {
namespace {

namespace fs = std::filesystem;

enum class Op { kRead, kWrite, kDelete };

struct ProfileCase {
  const char* name;
  std::optional<std::string> before;  // the file's bytes, or nullopt for no file
  Op op;
  const char* section;
  const char* key;
  const char* text;      // the default of a read, the value of a write (none for a delete)
  std::string expected;  // what a read copies, or the file's bytes after a write or delete
};

void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

const std::string k254(254, 'a');
const std::string k300(300, 'c');
const std::string kCanonical =
    "; irdesk settings\r\n"
    "[Settings]\r\n"
    "Left=100\r\n"
    "Top=200\r\n"
    "Width=9000\r\n"
    "Height=6000\r\n"
    "[Codes]\r\n"
    "; the remote's buttons\r\n"
    "ShowNotMatching=0\r\n"
    "Max=1\r\n"
    "0=000101110110101100011011110;Up\r\n"
    "1=000101110110101100011011111;Down\r\n"
    "[COM]\r\n"
    "Baud=4800\r\n";

// A file in UTF-16, little endian with its byte-order mark, as Notepad saves "Unicode".
std::string Utf16Le(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  return text.replace(text.find(from), from.size(), to);
}

const ProfileCase kCases[] = {
    // --- What is missing gives the default (its trailing spaces dropped) ---
    {"MissingFile", std::nullopt, Op::kRead, "COM", "Baud", "4800", "4800"},
    {"MissingSection", "[Codes]\r\nMax=3\r\n", Op::kRead, "COM", "Baud", "4800", "4800"},
    {"MissingKey", "[COM]\r\nSpeed=9600\r\n", Op::kRead, "COM", "Baud", "4800", "4800"},
    {"EmptyFile", "", Op::kRead, "COM", "Baud", "4800", "4800"},
    {"DefaultTrailingSpaces", std::nullopt, Op::kRead, "COM", "Baud", "4800  ", "4800"},
    {"EmptyValueIsNoDefault", "[Codes]\r\nMax=\r\n", Op::kRead, "Codes", "Max", "0", ""},
    // --- Letter case and blanks ---
    {"CaseOfSectionAndKey", "[settings]\r\nLEFT=10\r\n", Op::kRead, "Settings", "Left", "", "10"},
    {"BlanksAroundKeyAndValue", "[COM]\r\n  Baud \t=  9600 baud  \r\n", Op::kRead, "COM", "Baud", "", "9600 baud"},
    {"BlanksAroundSectionName", "  [ COM ]  \r\nBaud=9600\r\n", Op::kRead, "COM", "Baud", "", "9600"},
    {"BlanksInsideValueStay", "[COM]\r\nBaud=48 00\r\n", Op::kRead, "COM", "Baud", "", "48 00"},
    // --- Comments and lines without "=" ---
    {"CommentLineIsNoKey", "[COM]\r\n;Baud=9600\r\n", Op::kRead, "COM", "Baud", "4800", "4800"},
    {"KeyAfterComment", "[COM]\r\n; Baud=9600\r\nBaud=2400\r\n", Op::kRead, "COM", "Baud", "", "2400"},
    {"SemicolonInsideValueStays", "[COM]\r\nBaud=4800 ; fast\r\n", Op::kRead, "COM", "Baud", "", "4800 ; fast"},
    {"LineWithoutEqualsGivesDefault", "[COM]\r\nBaud\r\n", Op::kRead, "COM", "Baud", "4800", "4800"},
    {"CodeEntryKeepsSemicolons", "[Codes]\r\n0=0101;A;B\r\n", Op::kRead, "Codes", "0", "", "0101;A;B"},
    {"EqualsInsideValueStays", "[Codes]\r\n0=01=10;Up\r\n", Op::kRead, "Codes", "0", "", "01=10;Up"},
    {"QuotesAroundValueGo", "[Codes]\r\n0=\"0101;Up\"\r\n", Op::kRead, "Codes", "0", "", "0101;Up"},
    // --- Duplicates: the first section and the first key count ---
    {"DuplicateKeyFirstWins", "[COM]\r\nBaud=1200\r\nBaud=2400\r\n", Op::kRead, "COM", "Baud", "", "1200"},
    {"DuplicateSectionFirstWins", "[COM]\r\nBaud=1200\r\n[com]\r\nBaud=2400\r\n", Op::kRead, "COM", "Baud", "", "1200"},
    {"KeyOnlyInSecondSection", "[COM]\r\nX=1\r\n[COM]\r\nBaud=2400\r\n", Op::kRead, "COM", "Baud", "4800", "4800"},
    // --- Lengths: a buffer of 255 holds at most 254 ---
    {"Value254", "[Codes]\r\n0=" + k254 + "\r\n", Op::kRead, "Codes", "0", "", k254},
    {"Value255", "[Codes]\r\n0=" + std::string(255, 'b') + "\r\n", Op::kRead, "Codes", "0", "", std::string(254, 'b')},
    {"Value300", "[Codes]\r\n0=" + k300 + "\r\n", Op::kRead, "Codes", "0", "", k300.substr(0, 254)},
    {"Default300", std::nullopt, Op::kRead, "Codes", "0", k300.c_str(), k300.substr(0, 254)},
    // --- Line ends ---
    {"LfOnly", "[Settings]\nLeft=1\n[COM]\nBaud=9600\n", Op::kRead, "COM", "Baud", "", "9600"},
    {"CrOnly", "[Settings]\rLeft=1\r[COM]\rBaud=9600\r", Op::kRead, "COM", "Baud", "", "9600"},
    {"NoNewlineAtEnd", "[COM]\r\nBaud=9600", Op::kRead, "COM", "Baud", "", "9600"},
    // --- A Unicode file: characters without an ANSI byte read as "?" ---
    {"Utf16Read", Utf16Le(u"[Codes]\r\n0=01;Caf\u00E9 \u4E2D\r\n"), Op::kRead, "Codes", "0", "", "01;Caf\xE9 ?"},
    {"Utf16Missing", Utf16Le(u"[Codes]\r\n"), Op::kRead, "COM", "Baud", "4800", "4800"},

    // --- Writes: creating the file, the section, the key ---
    {"WriteCreatesFile", std::nullopt, Op::kWrite, "Settings", "Left", "100", "[Settings]\r\nLeft=100\r\n"},
    {"WriteCreatesSectionAtEnd", "[COM]\r\nBaud=4800\r\n", Op::kWrite, "Settings", "Left", "100",
     "[COM]\r\nBaud=4800\r\n[Settings]\r\nLeft=100\r\n"},
    {"WriteCreatesSectionNoNewline", "[COM]\r\nBaud=4800", Op::kWrite, "Settings", "Left", "100",
     "[COM]\r\nBaud=4800\r\n[Settings]\r\nLeft=100\r\n"},
    {"WriteCreatesKeyAtSectionEnd", kCanonical, Op::kWrite, "Settings", "Extra", "5",
     Replace(kCanonical, "Height=6000\r\n", "Height=6000\r\nExtra=5\r\n")},
    // --- Replacing a value leaves every other line as it was ---
    {"WriteReplacesValue", kCanonical, Op::kWrite, "Settings", "Top", "-300",
     Replace(kCanonical, "Top=200", "Top=-300")},
    {"WriteKeepsSpellingOfKey", "[settings]\r\nleft=1\r\n", Op::kWrite, "Settings", "Left", "2",
     "[settings]\r\nleft=2\r\n"},
    {"WriteFirstOfDuplicateKeys", "[Settings]\r\nLeft=1\r\nLeft=2\r\n", Op::kWrite, "Settings", "Left", "3",
     "[Settings]\r\nLeft=3\r\nLeft=2\r\n"},
    {"WriteFirstOfDuplicateSections", "[Settings]\r\nTop=1\r\n[Settings]\r\nLeft=2\r\n", Op::kWrite, "Settings", "Left",
     "3", "[Settings]\r\nTop=1\r\nLeft=3\r\n[Settings]\r\nLeft=2\r\n"},
    {"WriteDropsLeadingBlanksOfValue", "[Settings]\r\n", Op::kWrite, "Settings", "Left", "  7",
     "[Settings]\r\nLeft=7\r\n"},
    {"WriteUtf16StaysUtf16", Utf16Le(u"[Settings]\r\nLeft=1\r\n; \u4E2D\r\n"), Op::kWrite, "Settings", "Top", "2",
     Utf16Le(u"[Settings]\r\nLeft=1\r\n; \u4E2D\r\nTop=2\r\n")},
    {"WriteSameValueTouchesNothing", "[Settings]\n\n  Left = 100  \n\n", Op::kWrite, "Settings", "Left", "100",
     "[Settings]\n\n  Left = 100  \n\n"},
    // A change rewrites the file in its plain form: blank lines and blanks around "=" go, every
    // line ends in CR LF; keys, values, comments and their order stay.
    {"WriteRewritesPlainForm", "; top\n\n[Settings]\n  Left = 100  \nTop=200\n\n[COM]\nBaud = 4800", Op::kWrite,
     "Settings", "Left", "15", "; top\r\n[Settings]\r\nLeft=15\r\nTop=200\r\n[COM]\r\nBaud=4800\r\n"},
    // ... except an entry "=value" right after another entry without a name in its section.
    {"WriteDropsNamelessAfterNameless", "[S]\r\n=1\r\n=2\r\n[T]\r\n=3\r\n", Op::kWrite, "S", "k", "v",
     "[S]\r\n=1\r\nk=v\r\n[T]\r\n=3\r\n"},
    {"WriteDropsNamelessAfterNulLine", std::string("[S]\r\n\0\r\n\0x=2\r\n=3\r\n", 18), Op::kWrite, "S", "k", "v",
     "[S]\r\n\r\n=2\r\nk=v\r\n"},

    // --- A UTF-8 file (with its byte-order mark): a broken sequence is one character ---
    {"Utf8BrokenSequenceRead", "\xEF\xBB\xBF[S]\r\na=x\xE4\xB8y\r\n", Op::kRead, "S", "a", "", "x?y"},
    {"Utf8BrokenSequenceRewrite", "\xEF\xBB\xBF[S]\r\na=x\xE4\xB8y\xFF\r\n", Op::kWrite, "S", "b", "1",
     "\xEF\xBB\xBF[S]\r\na=x\xEF\xBF\xBDy\xEF\xBF\xBD\r\nb=1\r\n"},

    // --- Deleting a key (a null value): the first section of that name that holds it ---
    {"DeleteKey", "[S]\r\na=1\r\nk=2\r\n", Op::kDelete, "S", "k", nullptr, "[S]\r\na=1\r\n"},
    {"DeleteKeyOfLaterSectionOfTheName", "[S]\r\na=1\r\n[T]\r\nk=0\r\n[s]\r\nk=2\r\nb=3\r\n[S]\r\nk=4\r\n", Op::kDelete,
     "S", "k", nullptr, "[S]\r\na=1\r\n[T]\r\nk=0\r\n[s]\r\nb=3\r\n[S]\r\nk=4\r\n"},
    {"DeleteKeyAfterEmptyHeading", "a=1\r\n[]\r\nk=2\r\nb=3\r\n", Op::kDelete, "", "k", nullptr, "a=1\r\nb=3\r\n"},
    {"DeleteMissingKeyTouchesNothing", "[S]\n\n a = 1 \n", Op::kDelete, "S", "k", nullptr, "[S]\n\n a = 1 \n"},
};

class SettingsProfileCases : public ::testing::TestWithParam<ProfileCase> {
 protected:
  static void SetUpTestSuite() {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    folder_ = fs::temp_directory_path() / ("irdesk-profile-" + std::to_string(stamp));
    fs::create_directories(folder_);
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  void SetUp() override {
    // On Linux the writers keep their lock files in the per-user folder: here the suite's own.
    runtime_ = std::make_unique<test_support::ScopedEnvironment>("XDG_RUNTIME_DIR", folder_.string());
    native_ = CreateNativeOs();
    scoped_ = std::make_unique<ScopedOs>(*native_);
  }

  // One file per case, so that no profile cache of the platform can answer for an older file.
  static fs::path FileFor(const ProfileCase& c) { return folder_ / (std::string(c.name) + ".ini"); }

  static std::optional<std::string> Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  static fs::path folder_;
  std::unique_ptr<test_support::ScopedEnvironment> runtime_;
  std::unique_ptr<OsServices> native_;
  std::unique_ptr<ScopedOs> scoped_;
};

fs::path SettingsProfileCases::folder_;

TEST_P(SettingsProfileCases, GivesTheWindowsResult) {
  const ProfileCase& c = GetParam();
  const fs::path path = FileFor(c);
  const std::string fileName = path.string();
  if (c.before) {
    std::ofstream out(path, std::ios::binary);
    out << *c.before;
  }
  ASSERT_EQ(Contents(path), c.before);

  if (c.op == Op::kRead) {
    char buffer[255];
    std::memset(buffer, 0x7F, sizeof buffer);
    const uint32_t copied =
        Os().profiles.GetPrivateProfileStringA(c.section, c.key, c.text, buffer, 255, fileName.c_str());
    ASSERT_LE(copied, 254u);
    EXPECT_EQ(std::string(buffer, copied), c.expected);
    EXPECT_EQ(buffer[copied], '\0');
    EXPECT_EQ(Contents(path), c.before) << "a read changed the file";
  } else if (c.op == Op::kDelete) {
    EXPECT_NE(Os().profiles.WritePrivateProfileStringA(c.section, c.key, nullptr, fileName.c_str()), 0);
    EXPECT_EQ(Contents(path), c.expected);
  } else {
    EXPECT_NE(Os().profiles.WritePrivateProfileStringA(c.section, c.key, c.text, fileName.c_str()), 0);
    EXPECT_EQ(Contents(path), c.expected);
    // What was written reads back.
    char buffer[255] = {};
    const uint32_t copied =
        Os().profiles.GetPrivateProfileStringA(c.section, c.key, "?", buffer, 255, fileName.c_str());
    const char* value = c.text;
    while (*value == ' ') ++value;
    EXPECT_EQ(std::string(buffer, copied), value);
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsProfileCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ProfileCase>& info) { return info.param.name; });

// The batch read (one reading of the file for many keys) against the single calls, for every
// read of the table and for one file of many kinds of keys: the same results, key by key.
class SettingsProfileBatch : public SettingsProfileCases {
 protected:
  static std::vector<std::string> OneByOne(const char* section, const std::vector<std::string>& keys,
                                           const char* defaultValue, const std::string& fileName) {
    std::vector<std::string> values;
    for (const std::string& key : keys) {
      char buffer[255];
      const uint32_t copied =
          Os().profiles.GetPrivateProfileStringA(section, key.c_str(), defaultValue, buffer, 255, fileName.c_str());
      values.emplace_back(buffer, copied);
    }
    return values;
  }
};

std::vector<ProfileCase> ReadCases() {
  std::vector<ProfileCase> reads;
  for (const ProfileCase& c : kCases) {
    if (c.op == Op::kRead) reads.push_back(c);
  }
  return reads;
}

TEST_P(SettingsProfileBatch, GivesThePerKeyResult) {
  const ProfileCase& c = GetParam();
  const fs::path path = folder_ / ("batch-" + std::string(c.name) + ".ini");
  if (c.before) {
    std::ofstream out(path, std::ios::binary);
    out << *c.before;
  }
  const std::vector<std::string> keys = {c.key, "Max", c.key};
  const std::vector<std::string> batch =
      Os().profiles.ReadProfileStrings(c.section, keys, c.text, 255, path.string().c_str());
  EXPECT_EQ(batch, OneByOne(c.section, keys, c.text, path.string()));
  ASSERT_EQ(batch.size(), keys.size());
  EXPECT_EQ(batch[0], c.expected);
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsProfileBatch, ::testing::ValuesIn(ReadCases()),
                         [](const ::testing::TestParamInfo<ProfileCase>& info) { return info.param.name; });

TEST_F(SettingsProfileBatch, ManyKindsOfKeysInOneFile) {
  const fs::path path = folder_ / "batch-kinds.ini";
  {
    std::ofstream out(path, std::ios::binary);
    out << "[Codes]\r\n; a comment\r\n;c=hidden\r\n=nameless\r\nMax=2\r\n 0 = 0101;A \r\n1\r\n1=0110;B\r\n"
           "2=\"0111;C\"\r\n\xE9=e\r\n\xC9=E\r\nlong=" +
               std::string(300, 'x') +
               "\r\n0=0000;Second\r\n"
               "[codes]\r\n3=0011;Later\r\n";
  }
  const std::vector<std::string> keys = {"0",           "1", "2",    "3",    "Max",  "MAX",     " max ",    ";c",
                                         "; a comment", "",  "\xE9", "\xC9", "long", "missing", "=nameless"};
  EXPECT_EQ(
      Os().profiles.ReadProfileStrings("Codes", keys, "000101110110101100011011110;Up", 255, path.string().c_str()),
      OneByOne("Codes", keys, "000101110110101100011011110;Up", path.string()));
  // A section or file that is not there gives the default for every key.
  EXPECT_EQ(Os().profiles.ReadProfileStrings("COM", {"Baud", "0"}, "4800  ", 255, path.string().c_str()),
            (std::vector<std::string>{"4800", "4800"}));
  const std::string missing = (folder_ / "no-such.ini").string();
  EXPECT_EQ(Os().profiles.ReadProfileStrings("Codes", {"0"}, "d", 255, missing.c_str()), std::vector<std::string>{"d"});
}

TEST_F(SettingsProfileCases, WriteIntoFolderThatDoesNotExistFails) {
  const std::string fileName = (folder_ / "no-such-folder" / "Settings.ini").string();
  EXPECT_EQ(Os().profiles.WritePrivateProfileStringA("Settings", "Left", "1", fileName.c_str()), 0);
  EXPECT_FALSE(fs::exists(folder_ / "no-such-folder"));
}

// The four placement writes at close, one after another on the same file, as the program makes
// them: each finds the file the one before left.
TEST_F(SettingsProfileCases, PlacementWritesInARow) {
  const fs::path path = folder_ / "placement.ini";
  {
    std::ofstream out(path, std::ios::binary);
    out << kCanonical;
  }
  const std::string fileName = path.string();
  for (const auto& [key, value] : {std::pair{"Left", "-15"}, {"Top", "30"}, {"Height", "7200"}, {"Width", "9600"}}) {
    EXPECT_NE(Os().profiles.WritePrivateProfileStringA("Settings", key, value, fileName.c_str()), 0);
  }
  std::string expected = Replace(kCanonical, "Left=100", "Left=-15");
  expected = Replace(expected, "Top=200", "Top=30");
  expected = Replace(expected, "Height=6000", "Height=7200");
  expected = Replace(expected, "Width=9000", "Width=9600");
  EXPECT_EQ(Contents(path), expected);
}

// The sections of a file, each once in file order, and under each name listed the keys that
// ProfileKeyNames reads there: a listed name is the one of the section that the reads take.
TEST_F(SettingsProfileCases, SectionNamesAndTheirKeys) {
  using Listing = std::vector<std::pair<std::string, std::vector<std::string>>>;
  struct Row {
    const char* name;
    std::optional<std::string> before;
    Listing expected;
  };
  std::string many;
  Listing manyListed;
  for (int i = 0; i < 400; ++i) {
    const std::string name = "Actions program" + std::to_string(1000 + i) + ".exe";
    many += "[" + name + "]\r\nUp=key U\r\n";
    manyListed.push_back({name, {"Up"}});
  }
  const Row rows[] = {
      {"SectionsMissingFile", std::nullopt, {}},
      {"SectionsEmptyFile", "", {}},
      {"SectionsEachOnceTheFirstSpelling",
       "[Settings]\r\nLeft=1\r\n[Codes]\r\nMax=0\r\n[settings]\r\nTop=2\r\n[CODES]\r\n[COM]\r\nBaud=1\r\n",
       {{"Settings", {"Left"}}, {"Codes", {"Max"}}, {"COM", {"Baud"}}}},
      {"SectionsWithBlanksAroundTheName",
       "  [ Actions vlc.exe ]  \r\nUp=key U\r\n[\tCOM\t]\r\nBaud=1\r\n[ ]\r\nX=1\r\n",
       {{"Actions vlc.exe", {"Up"}}, {"COM", {"Baud"}}}},
      {"SectionsAfterKeysOfNoSection", "Top=1\r\n; note\r\n[COM]\r\nBaud=1\r\n[]\r\nX=2\r\n", {{"COM", {"Baud"}}}},
      {"SectionsToTheLastBracket", "[Actions a]b]\r\nUp=1\r\n[Codes\r\nMax=2\r\n", {{"Actions a]b", {"Up", "Max"}}}},
      {"SectionsOfAUnicodeFile", Utf16Le(u"\r\n[Caf\u00E9]\r\na=1\r\n[caf\u00E9]\r\nb=2\r\n"), {{"Caf\xE9", {"a"}}}},
      {"SectionsBeyondTheFirstBuffer", many, manyListed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path path = folder_ / (std::string(row.name) + ".ini");
    if (row.before) std::ofstream(path, std::ios::binary) << *row.before;
    const std::string fileName = path.string();
    Listing listed;
    for (const std::string& name : Os().profiles.ProfileSectionNames(fileName.c_str(), ""))
      listed.push_back({name, Os().profiles.ProfileKeyNames(name.c_str(), fileName.c_str())});
    EXPECT_EQ(listed, row.expected);
    EXPECT_EQ(Contents(path), row.before);
  }
}

// The sections whose names begin with a prefix, letter case aside, each once in file order: what
// the readers of program sections and of [Desktop] ask for, in an ANSI and in a Unicode file.
TEST_F(SettingsProfileCases, SectionNamesOfAPrefix) {
  const std::u16string text =
      u"[Settings]\r\nLeft=1\r\n[Actions.vlc]\r\nUp=1\r\n[actions.MPV]\r\n[ACTIONS.VLC]\r\n[Actions]\r\n"
      u"[Actionsx]\r\n[ Actions.tv ]\r\n[Desktop]\r\nTray=1\r\n";
  std::string ansi;
  for (char16_t c : text) ansi += static_cast<char>(c);
  struct Row {
    const char* prefix;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"Actions.", {"Actions.vlc", "actions.MPV", "Actions.tv"}},
      {"desktop", {"Desktop"}},
      {"Actions", {"Actions.vlc", "actions.MPV", "Actions", "Actionsx", "Actions.tv"}},
      {"Nothing", {}},
      {"", {"Settings", "Actions.vlc", "actions.MPV", "Actions", "Actionsx", "Actions.tv", "Desktop"}},
  };
  for (const std::string& contents : {ansi, Utf16Le(text)}) {
    const fs::path path = folder_ / (contents == ansi ? "prefix-ansi.ini" : "prefix-unicode.ini");
    std::ofstream(path, std::ios::binary) << contents;
    for (const Row& row : rows) {
      SCOPED_TRACE(path.filename().string() + ", prefix " + row.prefix);
      EXPECT_EQ(Os().profiles.ProfileSectionNames(path.string().c_str(), row.prefix), row.expected);
    }
  }
}

// The section "Actions" as the action table reads it through the real backend (a whole-section
// read for its keys, then their values): the keys with a value, each once, in file order, without
// comments, from the first section of the name only.
TEST_F(SettingsProfileCases, ActionsSectionKeys) {
  struct Row {
    const char* name;
    std::optional<std::string> before;
    std::vector<std::string> table;  // "button: kind key" for each button the section names
    std::vector<std::string> log;
  };
  const Row rows[] = {
      {"ActionsMissingFile", std::nullopt, {}, {}},
      {"ActionsMissingSection", "[Codes]\r\nMax=0\r\n", {}, {}},
      {"ActionsInFileOrder",
       "[Codes]\r\nMax=0\r\n[Actions]\r\nWindow=Kodi\r\nTop=key T\r\nRed=\r\n[COM]\r\nBaud=1\r\n",
       {"Red: 5 0", "Top: 0 84"},
       {"[Actions] Red: no action given\r\n"}},
      {"ActionsWithoutCommentsAndLinesWithoutValue",
       "[actions]\r\n; Top=key X\r\nnothing here\r\n  Vol Up \t= key VolumeUp\r\nUp=none\r\n",
       {"Up: 5 0", "Vol Up: 0 175"},
       {}},
      {"ActionsEachKeyOnce", "[Actions]\r\nTop=key T\r\nUp=none\r\nTOP=key U\r\n", {"Top: 0 84", "Up: 5 0"}, {}},
      {"ActionsFirstSectionOnly",
       "[Actions]\r\nTop=key A\r\n[Other]\r\nUp=key B\r\n[ACTIONS]\r\nRed=key C\r\n",
       {"Top: 0 65"},
       {}},
      {"ActionsUnicodeFile",
       Utf16Le(u"[Actions]\r\nGuide=key G\r\nNope=key N\r\n"),
       {"Guide: 0 71"},
       {"[Actions] Nope: no button of that name in [Codes]\r\n"}},
  };
  std::vector<CodeEntry> codes;
  for (const char16_t* name : {u"Top", u"Up", u"Red", u"Vol Up", u"Guide"}) codes.push_back({name, u"0101"});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path path = folder_ / (std::string(row.name) + ".ini");
    if (row.before) std::ofstream(path, std::ios::binary) << *row.before;
    UseSettingsFile(Os().text.FromAnsi(path.string()));
    const LoadedActions loaded = LoadActionTable(codes);
    UseSettingsFile(Text());
    std::vector<std::string> table;
    for (const auto& [name, action] : loaded.table.buttons) {
      std::string ansi;
      Os().text.ToAnsi(name, ansi);
      table.push_back(ansi + ": " + std::to_string(static_cast<int>(action.kind)) + " " +
                      std::to_string(action.chord.key));
    }
    EXPECT_EQ(table, row.table);
    std::vector<std::string> log;
    for (const Text& line : loaded.log) {
      std::string ansi;
      Os().text.ToAnsi(line, ansi);
      log.push_back(ansi);
    }
    EXPECT_EQ(log, row.log);
    EXPECT_EQ(Contents(path), row.before);
  }
}

}  // namespace
}  // namespace irdesk
