// The remote-control line protocol that existing clients speak (the Linux infrared daemon's socket
// and its Windows counterpart's TCP port): the broadcast line of a button, the reply packets of
// commands, and the packet that tells clients to read the configuration again. Bytes in, bytes
// out: no socket here.
//
// Text goes out as UTF-8. A name goes out as one word: every blank or control character in it
// becomes "_", so that no name can split a line's fields or start a line of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/os.h"
#include "recognition/code_index.h"
#include "recognition/code_table.h"

namespace irdesk {

// The longest command line taken, without its line feed.
inline constexpr size_t kMaxCommandLine = 4096;

// A button as clients see it.
struct ListedButton {
  uint64_t code = 0;
  std::string name;  // as ProtocolName gives it
};

// The buttons a listing shows, in order: given one by one, or the entries of a code table that a
// code can reach, made as they are asked for (then the list costs two bytes a button beside the
// table it shares).
class ButtonList {
 public:
  ButtonList() = default;
  ButtonList(std::vector<ListedButton> buttons) : own_(std::move(buttons)) {}  // NOLINT: a list reads as one
  // The entries of table with a name and Bits, each the first of its Bits (the one index finds).
  ButtonList(const PackedCodeTable& table, const CodeIndex& index);

  size_t size() const { return fromTable_ ? entries_.size() : own_.size(); }
  bool empty() const { return size() == 0; }
  // Button i (below size()).
  ListedButton operator[](size_t i) const;

 private:
  std::vector<ListedButton> own_;
  bool fromTable_ = false;
  PackedCodeTable table_;
  std::vector<int16_t> entries_;
};

// The code of a button: its Bits read as a binary number (every character but "0" is a 1; the
// decoder's symbols above "1" are marks as well), only its last 64 characters counting.
uint64_t ButtonCode(std::u16string_view bits);

// text as one word of the protocol: UTF-8 with every blank and control character as "_".
std::string ProtocolName(std::u16string_view text);

// "%016llx %02x %s %s\n": code, repeat count (ff above 255), button name, remote name.
std::string ButtonLine(uint64_t code, int32_t count, const std::string& name, const std::string& remote);

// BEGIN, command, SUCCESS or ERROR, DATA with the count and the lines when there are any, END.
std::string ReplyPacket(std::string_view command, bool success, const std::vector<std::string>& data);

// The packet sent to every client after the settings have been read again.
std::string SighupPacket();

// The reply to one command line (without its line feed; a CR before it is ignored): VERSION
// ("irdesk" and kProgramVersion), LIST, LIST remote, LIST remote button; SEND_ONCE, SEND_START
// and SEND_STOP answer that transmitting is not supported; anything else, and a line with a byte
// that is no printable text (binary), is an ERROR. A blank line gets no reply (""). Command words
// are not case-sensitive; remote and button names are compared as sent.
std::string AnswerCommand(std::string_view line, const std::string& remote, const ButtonList& buttons);

// The reply to a command line in two parts, so that a long one need not be held whole: text, and
// for "LIST remote" with buttons (listsButtons) then the data line of every button (ListedLine, in
// the table's order) and kReplyEnd. AnswerCommand is text with those lines and the end appended.
struct Answer {
  std::string text;
  bool listsButtons = false;
};
Answer AnswerInParts(std::string_view line, const std::string& remote, const ButtonList& buttons);

// A button's data line in a listing: its code and name, and the line feed.
std::string ListedLine(const ListedButton& button);
inline constexpr std::string_view kReplyEnd = "END\n";

// Splits what a client sends into command lines.
class CommandInput {
 public:
  // Appends bytes and moves every complete line (without its line feed) to lines. False, keeping
  // nothing, once a line grows past kMaxCommandLine without its line feed: the client is not
  // speaking the protocol.
  bool Feed(std::string_view bytes, std::vector<std::string>& lines);
  // Bytes of a line begun but not yet ended.
  size_t Pending() const { return partial_.size(); }

 private:
  std::string partial_;
};

}  // namespace irdesk
