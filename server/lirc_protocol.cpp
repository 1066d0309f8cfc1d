/*
 * Speaks a line-based text protocol for infrared remotes: it formats button lines and answers
 * client commands with reply packets. CommandInput cuts received bytes into command lines;
 * AnswerInParts checks one line, splits it into words and picks the reply. For a listing of all
 * buttons it returns just the head, and the caller adds a ListedLine for each button and then
 * kReplyEnd, as AnswerCommand does. A ButtonList made from a table holds entry indexes and works
 * out each code and name on access.
 */
#include "server/lirc_protocol.h"

#include <cinttypes>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <utility>

#include "irdesk_version.h"
#include "platform/common/utf8.h"

namespace irdesk {
namespace {

constexpr size_t kCodeBits = 64;
constexpr int32_t kHighestCount = 0xff;

// Bytes from 0x80 on pass, so UTF-8 names count as text; control bytes other than tab do not.
bool IsTextByte(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7f); }

// Ignores the case of ASCII letters, whatever the locale. Used for directives; remote and button
// names are compared exactly.
bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// The words of a command line: the first four, which are all that any command reads, and how
// many there are. Held in place, as a reply is made for every line a client sends.
struct Words {
  static constexpr size_t kKept = 4;
  std::string_view word[kKept];
  size_t count = 0;

  explicit Words(std::string_view line) {
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
      if (i > start) {
        // Words past the fourth are counted but not kept, so "LIST a b c d" has size() 5 and the
        // checks on the number of words still hold. The views point into line, which must outlive
        // them.
        if (count < kKept) word[count] = line.substr(start, i - start);
        ++count;
      }
    }
  }
  std::string_view operator[](size_t i) const { return word[i]; }
  size_t size() const { return count; }
  bool empty() const { return count == 0; }
};

// BEGIN, the command, the result, and DATA with the lines, in one allocation.
template <typename Lines>
std::string Packet(std::string_view command, bool success, const Lines& data) {
  // The fixed parts take at most 24 characters, which leaves 16 for the data count and its
  // newline.
  size_t length = command.size() + 40;
  for (std::string_view line : data) length += line.size() + 1;
  std::string packet;
  packet.reserve(length);
  packet += "BEGIN\n";
  packet.append(command);
  packet += success ? "\nSUCCESS\n" : "\nERROR\n";
  // Without data the whole DATA section is left out; no count of 0 is written.
  if (std::size(data) != 0) {
    packet += "DATA\n";
    packet += std::to_string(std::size(data));
    packet += '\n';
    for (std::string_view line : data) {
      packet.append(line);
      packet += '\n';
    }
  }
  packet += "END\n";
  return packet;
}

std::string CodeAndName(const ListedButton& button) {
  char code[24];
  std::snprintf(code, sizeof code, "%016" PRIx64, button.code);
  return std::string(code) + " " + button.name;
}

// An ERROR packet whose one data line is the pieces of why.
std::string Error(std::string_view command, std::initializer_list<std::string_view> why) {
  std::string line;
  for (std::string_view piece : why) line.append(piece);
  const std::string_view lines[] = {line};
  return Packet(command, false, lines);
}

}  // namespace

// One bit a character, the last character lowest: "0120" gives 0110, which is 6, as any character
// but "0" counts as 1. Beyond 64 characters the last 64 count. Different Bits can share a code:
// "01" and "1" both give 1.
uint64_t ButtonCode(std::u16string_view bits) {
  if (bits.size() > kCodeBits) bits.remove_prefix(bits.size() - kCodeBits);
  uint64_t code = 0;
  for (char16_t c : bits) code = (code << 1) | (c != u'0' ? 1u : 0u);
  return code;
}

// Blanks and control characters become "_", so that a name stays one word in a line split at
// spaces: "Vol Up" becomes "Vol_Up".
std::string ProtocolName(std::u16string_view text) {
  std::string name = Utf8FromText(text);
  for (char& c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) c = '_';
  }
  return name;
}

std::string ButtonLine(uint64_t code, int32_t count, const std::string& name, const std::string& remote) {
  char head[40];
  // Held to 0..255 so that the count stays two hex digits: a count of 300 goes out as ff.
  const int32_t shown = count < 0 ? 0 : count > kHighestCount ? kHighestCount : count;
  std::snprintf(head, sizeof head, "%016" PRIx64 " %02x ", code, static_cast<unsigned>(shown));
  return head + name + " " + remote + "\n";
}

std::string ReplyPacket(std::string_view command, bool success, const std::vector<std::string>& data) {
  return Packet(command, success, data);
}

// The index must have been built from this same table, since its answers are compared with
// positions in it.
ButtonList::ButtonList(const PackedCodeTable& table, const CodeIndex& index) : fromTable_(true), table_(table) {
  for (size_t i = 0; i < table.size(); ++i) {
    // Only the entries a code can reach: with a name, and the first of their Bits.
    if (table.Name(i).empty() || table.BitsAt(i).empty()) continue;
    // If entries 3 and 7 have the same Bits, FindBitsOf(7) gives 3 and entry 7 is left out, even
    // when entry 3 was skipped for its empty name.
    if (index.FindBitsOf(i) != static_cast<int16_t>(i)) continue;
    entries_.push_back(static_cast<int16_t>(i));
  }
  entries_.shrink_to_fit();
}

ListedButton ButtonList::operator[](size_t i) const {
  if (!fromTable_) return own_[i];
  const size_t entry = static_cast<size_t>(entries_[i]);
  return {ButtonCode(table_.Bits(entry)), ProtocolName(table_.Name(entry))};
}

std::string SighupPacket() { return "BEGIN\nSIGHUP\nEND\n"; }

std::string ListedLine(const ListedButton& button) { return CodeAndName(button) + "\n"; }

std::string AnswerCommand(std::string_view line, const std::string& remote, const ButtonList& buttons) {
  Answer answer = AnswerInParts(line, remote, buttons);
  if (answer.listsButtons) {
    for (size_t i = 0; i < buttons.size(); ++i) answer.text += ListedLine(buttons[i]);
    answer.text += kReplyEnd;
  }
  return std::move(answer.text);
}

Answer AnswerInParts(std::string_view line, const std::string& remote, const ButtonList& buttons) {
  // Lets clients end their lines with CR LF; Feed cuts at the LF alone.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  bool text = true;
  for (char c : line) text = text && IsTextByte(static_cast<unsigned char>(c));
  if (!text) {
    // Echoed readable, so that the reply itself stays within the protocol.
    std::string shown(line);
    for (char& c : shown) {
      if (!IsTextByte(static_cast<unsigned char>(c))) c = '?';
    }
    return {Error(shown, {"bad command: not text"})};
  }
  const Words words(line);
  // A blank line gets an empty answer, not an ERROR packet.
  if (words.empty()) return {};
  const std::string_view command = words[0];
  // VERSION with further words falls through to the unknown directive error at the end.
  if (SameWord(command, "VERSION") && words.size() == 1) {
    const std::string version = std::string("irdesk ") + kProgramVersion;
    const std::string_view lines[] = {version};
    return {Packet(line, true, lines)};
  }
  if (SameWord(command, "LIST")) {
    if (words.size() == 1) {
      const std::string_view lines[] = {remote};
      return {Packet(line, true, lines)};
    }
    if (words[1] != remote) return {Error(line, {"unknown remote: \"", words[1], "\""})};
    if (words.size() == 2) {
      // A complete packet here, because the head below would announce a DATA section of 0 lines.
      if (buttons.empty()) return {ReplyPacket(line, true, {})};
      // The packet up to its data lines, which are as many as the table's buttons.
      std::string head = "BEGIN\n";
      head.append(line);
      head += "\nSUCCESS\nDATA\n" + std::to_string(buttons.size()) + "\n";
      // The true asks the caller for the rest. The count is already in the head, so exactly that
      // many lines must follow, from this same list.
      return {std::move(head), true};
    }
    if (words.size() == 3) {
      for (size_t i = 0; i < buttons.size(); ++i) {
        const ListedButton button = buttons[i];
        // For a table's buttons the name is the ProtocolName form, so "Vol_Up" finds "Vol Up". If
        // several buttons share a name, the first one answers.
        if (button.name == words[2]) return {ReplyPacket(line, true, {CodeAndName(button)})};
      }
      return {Error(line, {"unknown command: \"", words[2], "\" for remote: \"", remote, "\""})};
    }
    return {Error(line, {"bad send packet"})};
  }
  if (SameWord(command, "SEND_ONCE") || SameWord(command, "SEND_START") || SameWord(command, "SEND_STOP")) {
    return {Error(line, {"transmitting is not supported"})};
  }
  return {Error(line, {"unknown directive: \"", command, "\""})};
}

// An unfinished line waits in partial_ for the next call: "LI" and then "ST\n" give one line
// "LIST". On false, the rest of bytes is dropped, but lines completed earlier in the call stay in
// lines.
bool CommandInput::Feed(std::string_view bytes, std::vector<std::string>& lines) {
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    // Checked before appending and for unfinished lines too, so partial_ cannot grow past the
    // limit while no newline comes.
    if (partial_.size() + piece.size() > kMaxCommandLine) {
      partial_.clear();
      return false;
    }
    partial_.append(piece);
    if (end == std::string_view::npos) break;
    lines.push_back(std::move(partial_));
    // A moved-from string has an unspecified value, so it is emptied before the next line starts.
    partial_.clear();
    bytes.remove_prefix(end + 1);
  }
  return true;
}

}  // namespace irdesk
