// The remote-control protocol as bytes: the broadcast line, the command replies and the splitting
// of what a client sends into lines.
#include "server/lirc_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace irdesk {
namespace {

// Compares the protocol functions' results with exact byte strings, so a changed blank, digit
// width or newline fails a case. Received bits become a code, the code and a one-word name become
// a button line or a listed line, and a command line becomes a reply packet. CommandInput stands
// before that step: it turns chunks of any size into the lines that AnswerCommand takes. It is the
// one object here that keeps state between calls, namely the unfinished line.
TEST(ServerProtocol, TheCodeIsTheBitsReadAsABinaryNumberOfAtMost64Bits) {
  struct Case {
    std::u16string bits;
    uint64_t code;
  };
  const std::u16string sixtyFourOnes(64, u'1');
  // Each symbol doubles the code and adds one for a mark: "0210" runs through 0, 1, 3 and 6.
  // Higher bits fall out at the top, so a 1 followed by 64 zeros gives the same code as no bits at
  // all.
  const std::vector<Case> cases = {
      {u"", 0},
      {u"0", 0},
      {u"1", 1},
      {u"000101110110101100011011110", 0xBB58DE},
      {u"10", 2},
      {u"0210", 6},  // a symbol above "1" is a mark too
      {sixtyFourOnes, UINT64_MAX},
      {u"1" + std::u16string(62, u'0') + u"1", 0x8000000000000001ull},
      // Only the last 64 count: the leading "1" of 65 drops out.
      {u"11" + std::u16string(62, u'0') + u"1", 0x8000000000000001ull},
      {u"1" + std::u16string(64, u'0'), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ButtonCode(c.bits), c.code) << c.bits.size();
}

TEST(ServerProtocol, ANameIsOneWordOfUtf8) {
  EXPECT_EQ(ProtocolName(u"Mute"), "Mute");
  EXPECT_EQ(ProtocolName(u"Vol up"), "Vol_up");
  // Each blank or control character, 0x7f included, becomes one underscore, even at the ends;
  // nothing is trimmed or merged. Names stand between blanks in the button line, so a blank left
  // inside one would shift the fields after it.
  EXPECT_EQ(ProtocolName(u" a\tb\x7f"), "_a_b_");
  // A line feed could otherwise make a line of its own out of a name.
  EXPECT_EQ(ProtocolName(u"x\ny\r"), "x_y_");
  EXPECT_EQ(ProtocolName(u"caf\u00e9"), "caf\xc3\xa9");
}

TEST(ServerProtocol, TheButtonLineHasTheDaemonsFormat) {
  struct Case {
    uint64_t code;
    int32_t count;
    const char* line;
  };
  // The code is padded to 16 lowercase hex digits and the count to two. A count above 255 stays at
  // ff: cut to its low byte, 256 would read 00 and look like a first press.
  const std::vector<Case> cases = {
      {0xBB58DE, 0, "0000000000bb58de 00 Up irdesk\n"}, {0xBB58DE, 1, "0000000000bb58de 01 Up irdesk\n"},
      {0, 15, "0000000000000000 0f Up irdesk\n"},       {UINT64_MAX, 255, "ffffffffffffffff ff Up irdesk\n"},
      {1, 256, "0000000000000001 ff Up irdesk\n"},      {1, 32767, "0000000000000001 ff Up irdesk\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(ButtonLine(c.code, c.count, "Up", "irdesk"), c.line);
}

TEST(ServerProtocol, CommandsGetTheDaemonsReplies) {
  const std::vector<ListedButton> buttons = {{0xBB58DE, "Up"}, {0x2ED637, "Mute"}};
  struct Case {
    const char* line;
    const char* reply;
  };
  // The directive matches in any case, but a button name must match exactly, so "mute" does not
  // find "Mute". A trailing carriage return is left out of the echo, while a trailing blank stays
  // in it. The number after DATA counts the lines that follow, error texts included.
  const std::vector<Case> cases = {
      // The program and the project's version.
      {"VERSION", "BEGIN\nVERSION\nSUCCESS\nDATA\n1\nirdesk " IRDESK_VERSION "\nEND\n"},
      {"version\r", "BEGIN\nversion\nSUCCESS\nDATA\n1\nirdesk " IRDESK_VERSION "\nEND\n"},
      {"LIST", "BEGIN\nLIST\nSUCCESS\nDATA\n1\nirdesk\nEND\n"},
      {"LIST irdesk", "BEGIN\nLIST irdesk\nSUCCESS\nDATA\n2\n0000000000bb58de Up\n00000000002ed637 Mute\nEND\n"},
      // The command comes back as it was sent, blanks and all: clients match the reply by it.
      {"LIST irdesk ", "BEGIN\nLIST irdesk \nSUCCESS\nDATA\n2\n0000000000bb58de Up\n00000000002ed637 Mute\nEND\n"},
      {"LIST irdesk Mute", "BEGIN\nLIST irdesk Mute\nSUCCESS\nDATA\n1\n00000000002ed637 Mute\nEND\n"},
      {"LIST irdesk mute",
       "BEGIN\nLIST irdesk mute\nERROR\nDATA\n1\nunknown command: \"mute\" for remote: \"irdesk\"\nEND\n"},
      {"LIST tv", "BEGIN\nLIST tv\nERROR\nDATA\n1\nunknown remote: \"tv\"\nEND\n"},
      {"SEND_ONCE irdesk Up", "BEGIN\nSEND_ONCE irdesk Up\nERROR\nDATA\n1\ntransmitting is not supported\nEND\n"},
      {"SEND_START irdesk Up", "BEGIN\nSEND_START irdesk Up\nERROR\nDATA\n1\ntransmitting is not supported\nEND\n"},
      {"send_stop irdesk Up", "BEGIN\nsend_stop irdesk Up\nERROR\nDATA\n1\ntransmitting is not supported\nEND\n"},
      {"SIMULATE 0 00 Up irdesk",
       "BEGIN\nSIMULATE 0 00 Up irdesk\nERROR\nDATA\n1\nunknown directive: \"SIMULATE\"\nEND\n"},
      {"VERSION 2", "BEGIN\nVERSION 2\nERROR\nDATA\n1\nunknown directive: \"VERSION\"\nEND\n"},
      {"", ""},
      {" \t", ""},
      // Binary: an error whose echo stays text.
      {"LIST\x01\x7f", "BEGIN\nLIST??\nERROR\nDATA\n1\nbad command: not text\nEND\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(AnswerCommand(c.line, "irdesk", buttons), c.reply) << c.line;
  // The length is given because a plain literal would end at the zero byte and arrive as a valid
  // LIST.
  EXPECT_EQ(AnswerCommand(std::string("LIST\0x", 6), "irdesk", buttons),
            "BEGIN\nLIST?x\nERROR\nDATA\n1\nbad command: not text\nEND\n");
  // An empty table is still a success, but the packet leaves out the whole DATA block instead of
  // announcing zero lines.
  EXPECT_EQ(AnswerCommand("LIST irdesk", "irdesk", {}), "BEGIN\nLIST irdesk\nSUCCESS\nEND\n") << "no buttons: no DATA";
}

TEST(ServerProtocol, TheListOfTheButtonsCanBeAnsweredInParts) {
  const std::vector<ListedButton> buttons = {{0xBB58DE, "Up"}, {0x2ED637, "Mute"}};
  // Only the list of every button leaves its lines to the caller; with them it is the reply.
  for (const char* line : {"LIST irdesk", "LIST irdesk \r", "LIST irdesk Mute", "LIST", "VERSION", "LIST tv", ""}) {
    SCOPED_TRACE(line);
    Answer parts = AnswerInParts(line, "irdesk", buttons);
    // The size test picks the two full listings: "LIST irdesk" has 11 characters and the form with
    // blank and carriage return has 13, while "LIST irdesk Mute" has 16.
    EXPECT_EQ(parts.listsButtons,
              std::string_view(line).starts_with("LIST irdesk") && std::string_view(line).size() < 14);
    // The header has already announced two lines, so the caller must add exactly one ListedLine
    // for each button, in table order, and then kReplyEnd. For the other commands the text is
    // already complete and nothing may be added.
    if (parts.listsButtons) {
      EXPECT_TRUE(parts.text.ends_with("\nSUCCESS\nDATA\n2\n")) << "the packet up to its lines: " << parts.text;
      for (const ListedButton& button : buttons) parts.text += ListedLine(button);
      parts.text += kReplyEnd;
    }
    EXPECT_EQ(parts.text, AnswerCommand(line, "irdesk", buttons));
  }
  EXPECT_FALSE(AnswerInParts("LIST irdesk", "irdesk", {}).listsButtons) << "no buttons: no DATA";
  EXPECT_EQ(ListedLine({0x2ED637, "Mute"}), "00000000002ed637 Mute\n");
}

TEST(ServerProtocol, TheReloadPacketIsTheDaemonsSighup) { EXPECT_EQ(SighupPacket(), "BEGIN\nSIGHUP\nEND\n"); }

TEST(ServerProtocol, InputIsSplitIntoLinesWhereverItIsCut) {
  CommandInput input;
  std::vector<std::string> lines;
  EXPECT_TRUE(input.Feed("VERS", lines));
  EXPECT_TRUE(lines.empty());
  // The first line joins both chunks. The carriage return stays on "LIST" for AnswerCommand to
  // drop, the empty line is handed out too, and "LI" waits as two pending bytes.
  EXPECT_TRUE(input.Feed("ION\nLIST\r\n\nLI", lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"VERSION", "LIST\r", ""}));
  EXPECT_EQ(input.Pending(), 2u);
}

TEST(ServerProtocol, ALineLongerThan4KiBIsRefused) {
  std::vector<std::string> lines;
  CommandInput fits;
  // The limit does not count the line feed: a line of exactly kMaxCommandLine bytes is held, then
  // handed out whole when its end arrives.
  EXPECT_TRUE(fits.Feed(std::string(kMaxCommandLine, 'A'), lines));
  EXPECT_TRUE(fits.Feed("\n", lines));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), kMaxCommandLine);

  CommandInput tooLong;
  // One byte below the limit plus two more is one over, so the check must add the pending bytes to
  // the new chunk.
  EXPECT_TRUE(tooLong.Feed(std::string(kMaxCommandLine - 1, 'A'), lines));
  EXPECT_FALSE(tooLong.Feed("AB", lines)) << "cut in two, still too long";
  EXPECT_EQ(tooLong.Pending(), 0u) << "nothing of it is kept";
}

}  // namespace
}  // namespace irdesk
