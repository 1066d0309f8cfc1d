// The private-profile reader and writer of platform/common (which the Linux build runs on its
// files) against kernel32's GetPrivateProfileStringA and WritePrivateProfileStringA on the same
// bytes: generated files and operations from a fixed seed, compared byte for byte.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/common/cp1252.h"
#include "platform/common/private_profile.h"
#include "platform/common/utf8.h"
#include "platform/os.h"
#include "tests/support/file_bytes.h"

namespace irdesk {
namespace {

enum class Encoding { kAnsi, kUtf8, kUtf16Le, kUtf16Be };
enum class Op { kRead, kWrite, kDeleteKey, kDeleteSection };

struct Case {
  std::optional<std::string> file;
  Encoding encoding = Encoding::kAnsi;
  Op op = Op::kRead;
  std::string section;
  std::string key;
  std::string text;  // the default of a read, the value of a write
  uint32_t size = 255;
};

class Generator {
 public:
  explicit Generator(uint32_t seed) : random_(seed) {}

  Case Next() {
    Case c;
    int e = Below(20);
    c.encoding = e < 11 ? Encoding::kAnsi : e < 15 ? Encoding::kUtf8 : e < 18 ? Encoding::kUtf16Le : Encoding::kUtf16Be;
    encoding_ = c.encoding;
    if (Below(20) != 0) c.file = File();
    int op = Below(10);
    c.op = op < 5 ? Op::kRead : op < 8 ? Op::kWrite : op < 9 ? Op::kDeleteKey : Op::kDeleteSection;
    c.section = Name(true);
    c.key = Name(false);
    c.text = AnsiValue();
    static const uint32_t kSizes[] = {255, 255, 255, 255, 1, 2, 3, 5, 254, 256, 1000};
    c.size = kSizes[Below(sizeof kSizes / sizeof kSizes[0])];
    return c;
  }

 private:
  int Below(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }
  template <typename T, size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(static_cast<int>(N))];
  }

  std::string Blanks() {
    static const char* const kBlanks[] = {"", "", "", " ", "  ", "\t", " \t ", "\x1a", "\v"};
    return Pick(kBlanks);
  }

  // A section or key name as the program passes it (ANSI).
  std::string Name(bool section) {
    static const char* const kSections[] = {"S", "s", "T", "", " S ", "Codes", "\xE9", "\xC9", "\x8A", "[S]"};
    static const char* const kKeys[] = {"k", "K", "k2", "", " k ", "0", "1", "\xE9", "\xC9", ";c", "a b"};
    return section ? Pick(kSections) : Pick(kKeys);
  }

  std::string AnsiValue() {
    static const char* const kValues[] = {"v",    "",    "1",   " x y ",    "\"q\"", "'q'", "\"q", "q\"",
                                          "\"\"", "a=b", "x;y", "\xE9\x80", "\x81",  "  7", "w  ", "[x]"};
    int kind = Below(10);
    if (kind == 0) {
      static const size_t kLengths[] = {252, 253, 254, 255, 256, 300};
      std::string longer(Pick(kLengths), 'a' + static_cast<char>(Below(3)));
      if (Below(2) == 0) longer = std::string(1, '"').append(longer).append("\"");
      return longer;
    }
    return Pick(kValues);
  }

  // A name or value inside the file, in the file's encoding (bytes for ANSI and UTF-8; UTF-16
  // text is written as UTF-8 here and converted when the file is encoded).
  std::string FileWord() {
    static const char* const kAnsi[] = {"k",    "K",    "k2",   "0",    "1",     "S",  "s",   "T",    "v",    "x y",
                                        "\xE9", "\xC9", "\x8A", "\x9A", "\"q\"", "'q", "a=b", "\x81", "\xFF", "Codes"};
    static const char* const kUtf8[] = {
        "k", "K", "0", "S", "s", "v", "\xC3\xA9", "\xC3\x89", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xE2\x82\xAC",
        // broken sequences
        "\xE4\xB8", "\xC3", "\xFF", "\x80", "\xC0\x80", "\xED\xA0\x80", "\xF0\x9F\x98", "\xF4\x90\x80\x80",
        "\xE0\x80\x80", "\xF8\x88\x80\x80\x80", "\xE4\xB8\xE4\xB8\xAD", "\xC3\xC3\xA9", "\xEF\xBF\xBD", "\xEF\xBB\xBF"};
    static const char* const kUtf16[] = {
        "k", "K", "0", "S", "s", "v", "\xC3\xA9", "\xC3\x89", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xE2\x82\xAC",
        // characters without a Windows-1252 byte
        "\xC4\x80", "\xC5\x8D", "\xE2\x88\x92", "\xEF\xBC\x90", "\xE2\x84\xAA", "\xC4\xB0", "\xC4\xB1"};
    int pieces = 1 + Below(3);
    std::string word;
    for (int i = 0; i < pieces; ++i) {
      if (encoding_ == Encoding::kAnsi)
        word += Pick(kAnsi);
      else if (encoding_ == Encoding::kUtf8)
        word += Pick(kUtf8);
      else
        word += Pick(kUtf16);
    }
    if (Below(12) == 0) word = std::string(250 + Below(10), 'b');
    return word;
  }

  // Strings that begin with a literal are built by appending: g++ 12 at -O3 reports a false
  // -Wrestrict for a short literal joined in front of a temporary string.
  std::string Line() {
    switch (Below(17)) {
      case 0:
      case 1:
      case 2: {
        static const char* const kTails[] = {"", "", "", " ", "x", "]", " ; c"};
        std::string name = Below(8) == 0 ? "" : Below(2) ? Name(true) : FileWord();
        return Blanks() + "[" + Blanks() + name + Blanks() + "]" + Pick(kTails) + Blanks();
      }
      case 3: return std::string(1, '[').append(FileWord());  // no closing bracket
      case 4: return Blanks() + "=" + Blanks() + FileWord();  // an empty name
      case 5: return std::string(1, '\0');
      case 6: return FileWord();  // no "="
      case 7: return std::string(1, ';').append(FileWord()).append("=").append(FileWord());
      case 8: return "";
      case 9: return Blanks();
      case 10: return FileWord() + std::string(1, '\0') + FileWord() + "=" + FileWord();
      case 11: return std::string(1, '\0') + FileWord() + "=" + FileWord();
      default: {
        std::string key = Below(3) == 0 ? Name(false) : FileWord();
        return Blanks() + key + Blanks() + "=" + Blanks() + (Below(3) == 0 ? AnsiValue() : FileWord()) + Blanks();
      }
    }
  }

  std::string LineEnd() {
    static const char* const kEnds[] = {"\r\n", "\r\n", "\r\n", "\r\n", "\n", "\r", "\r\r\n", "\n\r", "\n\n"};
    return Pick(kEnds);
  }

  std::string File() {
    std::string text;
    int lines = Below(12);
    for (int i = 0; i < lines; ++i) {
      text += Line();
      if (i + 1 < lines || Below(2) == 0) text += LineEnd();
    }
    switch (encoding_) {
      case Encoding::kAnsi: return text;
      case Encoding::kUtf8: return "\xEF\xBB\xBF" + text;
      case Encoding::kUtf16Le:
      case Encoding::kUtf16Be: {
        // The words are UTF-8; ANSI bytes that are no UTF-8 (from the shared name lists) are
        // taken as Windows-1252.
        std::u16string wide;
        for (size_t i = 0; i < text.size();) {
          size_t next = i + 1;
          while (next < text.size() && (static_cast<uint8_t>(text[next]) & 0xC0) == 0x80) ++next;
          std::u16string piece = TextFromUtf8(text.substr(i, next - i));
          if (piece == u"\uFFFD") piece = Cp1252ToText(text.substr(i, next - i));
          wide += piece;
          i = next;
        }
        if (Below(6) == 0) wide.insert(wide.size() / 2, 1, char16_t{0xD800});  // a lone surrogate
        bool big = encoding_ == Encoding::kUtf16Be;
        std::string bytes = big ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t c : wide) {
          char low = static_cast<char>(c & 0xFF);
          char high = static_cast<char>(c >> 8);
          bytes += big ? std::string{high, low} : std::string{low, high};
        }
        return bytes;
      }
    }
    return text;
  }

  std::mt19937 random_;
  Encoding encoding_ = Encoding::kAnsi;
};

std::string Escaped(const std::optional<std::string>& bytes) {
  if (!bytes) return "<no file>";
  std::string out;
  for (unsigned char c : *bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

const char* OpName(Op op) {
  switch (op) {
    case Op::kRead: return "read";
    case Op::kWrite: return "write";
    case Op::kDeleteKey: return "delete key";
    case Op::kDeleteSection: return "delete section";
  }
  return "?";
}

std::string Describe(const Case& c) {
  return std::string(OpName(c.op)) + " [" + Escaped(c.section) + "] key '" + Escaped(c.key) + "' text '" +
         Escaped(c.text) + "' size " + std::to_string(c.size) + "\n  file: " + Escaped(c.file);
}

class ProfileDifferential : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    folder_ = std::string(temp) + "irdesk-differential-" + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  }
  void TearDown() override {
    for (const std::string& file : files_) DeleteFileA(file.c_str());
    RemoveDirectoryA(folder_.c_str());
  }

  // A new file for every case, so that no profile cache of kernel32 answers for an older one.
  std::string NewFile(const std::optional<std::string>& bytes) {
    std::string path = folder_ + "\\c" + std::to_string(files_.size()) + ".ini";
    files_.push_back(path);
    if (bytes) {
      HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      EXPECT_NE(file, INVALID_HANDLE_VALUE);
      DWORD written = 0;
      WriteFile(file, bytes->data(), static_cast<DWORD>(bytes->size()), &written, nullptr);
      CloseHandle(file);
    }
    return path;
  }

  static std::optional<std::string> Contents(const std::string& path) {
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    return test_support::FileBytes(path);
  }

  std::string folder_;
  std::vector<std::string> files_;
};

// The deliberate differences, each allowed only where it applies and counted by its name.
//
// "best fit": in a Unicode file, a character without a Windows-1252 byte reads as "?" here, where
// kernel32 gives a "best fit" byte for some (U+212A KELVIN SIGN as "K", U+0131 DOTLESS I as "i",
// U+FF10 FULLWIDTH DIGIT ZERO as "0"). Ours keeps "?": a best fit silently turns one text into
// another (a code of full-width digits would read as a real code), the program's own ANSI
// conversion refuses best fits for the same reason (WC_NO_BEST_FIT_CHARS), and kernel32's tables
// for them are not documented behaviour.
bool OnlyBestFit(const Case& c, const std::string& ours, const std::string& theirs) {
  if (c.op != Op::kRead || c.encoding == Encoding::kAnsi || ours.size() != theirs.size()) return false;
  for (size_t i = 0; i < ours.size(); ++i) {
    if (ours[i] != theirs[i] && !(ours[i] == '?' && theirs[i] != '?')) return false;
  }
  return true;
}

TEST_F(ProfileDifferential, SameBytesAsKernel32) {
  if (GetACP() != 1252) GTEST_SKIP() << "the cases are for code page 1252; this system has " << GetACP();
  std::unique_ptr<OsServices> native = CreateNativeOs();
  Generator generator(20240611);
  const int kCases = 3000;
  std::map<std::string, int> excluded;
  int differences = 0;
  int batchDifferences = 0;
  for (int n = 0; n < kCases; ++n) {
    const Case c = generator.Next();
    const std::string path = NewFile(c.file);
    const char* key = c.op == Op::kDeleteSection ? nullptr : c.key.c_str();
    const char* value = c.op == Op::kWrite ? c.text.c_str() : nullptr;
    std::string ours;
    std::string theirs;
    if (c.op == Op::kRead) {
      std::vector<char> a(c.size + 1, '\x7F');
      std::vector<char> b(c.size + 1, '\x7F');
      const uint32_t na = ProfileGetString(c.file, c.section.c_str(), key, c.text.c_str(), a.data(), c.size);
      const uint32_t nb =
          ::GetPrivateProfileStringA(c.section.c_str(), key, c.text.c_str(), b.data(), c.size, path.c_str());
      ours = std::to_string(na) + ":" + std::string(a.data(), std::min<size_t>(na + 1, c.size));
      theirs = std::to_string(nb) + ":" + std::string(b.data(), std::min<size_t>(nb + 1, c.size));
      // The backend's batch read answers as the single call does.
      const std::vector<std::string> batch =
          native->profiles.ReadProfileStrings(c.section.c_str(), {c.key}, c.text.c_str(), c.size, path.c_str());
      if (batch.size() != 1 || batch[0] != std::string(b.data(), nb)) {
        if (++batchDifferences <= 10) {
          ADD_FAILURE() << "case " << n << ", ReadProfileStrings: " << Describe(c)
                        << "\n  batch:    " << Escaped(batch.empty() ? "<none>" : batch[0])
                        << "\n  kernel32: " << Escaped(std::string(b.data(), nb));
        }
      }
    } else {
      const std::string after = ProfileWriteString(c.file, c.section.c_str(), key, value);
      ::WritePrivateProfileStringA(c.section.c_str(), key, value, path.c_str());
      const std::optional<std::string> theirsAfter = Contents(path);
      ours = !c.file && after.empty() ? "<no file>" : after;
      theirs = theirsAfter ? *theirsAfter : "<no file>";
    }
    if (ours == theirs) continue;
    if (OnlyBestFit(c, ours, theirs)) {
      ++excluded["best fit"];
      continue;
    }
    if (++differences <= 20) {
      ADD_FAILURE() << "case " << n << ": " << Describe(c) << "\n  ours:     " << Escaped(ours)
                    << "\n  kernel32: " << Escaped(theirs);
    }
  }
  EXPECT_EQ(differences, 0) << "of " << kCases << " cases";
  EXPECT_EQ(batchDifferences, 0) << "ReadProfileStrings, of the reads among " << kCases << " cases";
  for (const auto& [name, count] : excluded)
    std::printf("excluded as \"%s\": %d of %d cases\n", name.c_str(), count, kCases);
}

}  // namespace
}  // namespace irdesk
