// The Linux backend's parsers and converters, on their own: sysfs HID ids, report descriptors,
// device-event messages, the report as a read delivers it, the log's line
// breaks on standard output and the splitting of command lines.
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/linux/hid_parsing.h"
#include "platform/linux/process_start.h"
#include "platform/linux/text_output.h"

namespace irdesk::linux_backend {
namespace {

using Bytes = std::vector<uint8_t>;

// The three fields of the line are hexadecimal and may carry leading zeros: 0003 gives bus 3 and
// 000010C4 gives vendor 0x10C4. A line that merely contains the key, or another line holding the
// same numbers, must not be taken for it.
TEST(HidIdTest, ReadsTheIdsOfTheHidIdLine) {
  struct Case {
    const char* uevent;
    bool found;
    uint16_t bus, vendor, product;
  };
  // A missing product, a digit that is not hexadecimal (the G) and an empty vendor field each
  // reject the whole line, so the parser never hands out partly read ids. The zeros of the
  // rejected cases are fillers and are not compared.
  const Case cases[] = {
      {"DRIVER=hid-generic\nHID_ID=0003:000010C4:00008253\nHID_NAME=IR receiver\n", true, 3, 0x10C4, 0x8253},
      {"HID_ID=0005:0000046d:0000b01a", true, 5, 0x046D, 0xB01A},    // lower case, no line end
      {"HID_ID=0003:123410C4:ABCD8253\n", true, 3, 0x10C4, 0x8253},  // only the low 16 bits count
      {"HID_NAME=x\nMODALIAS=hid:b0003g0001v000010C4p00008253\n", false, 0, 0, 0},
      {"XHID_ID=0003:000010C4:00008253\n", false, 0, 0, 0},  // not at the start of a line
      {"HID_ID=0003:000010C4\n", false, 0, 0, 0},
      {"HID_ID=0003:0000G0C4:00008253\n", false, 0, 0, 0},
      {"HID_ID=0003::00008253\n", false, 0, 0, 0},
      {"", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    auto id = ParseHidId(c.uevent);
    ASSERT_EQ(id.has_value(), c.found) << c.uevent;
    // Past the assertion above, a missing id was an expected one, so the dereferences below have a
    // value.
    if (!id) continue;
    EXPECT_EQ(id->bus, c.bus) << c.uevent;
    EXPECT_EQ(id->vendor, c.vendor) << c.uevent;
    EXPECT_EQ(id->product, c.product) << c.uevent;
  }
}

// Finding 0x85 somewhere in the bytes is not enough: the parser has to step from item to item by
// the data size in each prefix. In 0x26, 0x85, 0x85 the prefix announces two data bytes, so both
// 0x85 are data and the next item begins behind them.
TEST(ReportDescriptorTest, FindsReportIdItemsAndNothingElse) {
  struct Case {
    const char* what;
    Bytes descriptor;
    bool numbered;
  };
  // A long item gives its data size in its second byte, and its data begins at the fourth: FE 03
  // 10 skips three bytes, whereas FE 01 10 skips one and leaves 85 02 to be found as an item. A
  // truncated item, such as 0x27 with one of its four bytes, must end the walk without a read past
  // the end.
  const Case cases[] = {
      {"vendor page with report id 1",
       {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x15, 0x00, 0x26,
        0xFF, 0x00, 0x75, 0x08, 0x95, 0x3F, 0x09, 0x01, 0x81, 0x02, 0xC0},
       true},
      {"the same without report id",
       {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x40, 0x81, 0x02, 0xC0},
       false},
      {"0x85 only as data of a usage item", {0x05, 0x85, 0x09, 0x85, 0x26, 0x85, 0x85, 0xA1, 0x01, 0xC0}, false},
      {"0x85 inside a four-byte item", {0x27, 0x85, 0x85, 0x85, 0x85, 0xC0}, false},
      {"0x85 inside a long item", {0xFE, 0x03, 0x10, 0x85, 0x01, 0x85, 0xC0}, false},
      {"report id behind a long item", {0xFE, 0x01, 0x10, 0x00, 0x85, 0x02}, true},
      {"truncated item at the end", {0x09, 0x01, 0x27, 0x85}, false},
      {"truncated long item", {0xFE}, false},
      {"empty", {}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UsesNumberedReports(c.descriptor.data(), c.descriptor.size()), c.numbered) << c.what;
  }
}

// The zero id counts against the buffer size: with room for 3 bytes, the id and the first two
// report bytes fit. With room for none, not even the id is written.
TEST(CopyReportTest, PutsReportIdZeroInFrontForUnnumberedDevicesAndCutsToTheBuffer) {
  const Bytes report = {0x01, 0x02, 0xAA, 0xBB};
  struct Case {
    bool prependZeroId;
    uint32_t size;
    Bytes expected;
  };
  const Case cases[] = {
      {false, 8, {0x01, 0x02, 0xAA, 0xBB}},
      {true, 8, {0x00, 0x01, 0x02, 0xAA, 0xBB}},
      {true, 3, {0x00, 0x01, 0x02}},
      {false, 2, {0x01, 0x02}},
      {true, 1, {0x00}},
      {true, 0, {}},
  };
  for (const Case& c : cases) {
    // The buffer is larger than the longest result (5 bytes), so the byte just behind the copy
    // exists in every case. Its filler 0xEE occurs neither in the report nor as the id, so an
    // overrun shows.
    Bytes buffer(8, 0xEE);
    uint32_t copied = CopyReport(report.data(), report.size(), c.prependZeroId, buffer.data(), c.size);
    // This has to stop the test on a mismatch, because the checks below use the count as an index
    // into the buffer.
    ASSERT_EQ(copied, c.expected.size());
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + copied), c.expected);
    EXPECT_EQ(buffer[copied], 0xEE) << "wrote past what it reported";
  }
}

// Keeps embedded NULs, since the length comes from the string. Callers therefore pass literals
// with the s suffix; a plain literal would end at its first NUL.
Bytes Fields(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A message as udev sends it: its header, then the NUL-separated fields.
Bytes UdevMessage(const std::string& fields, uint32_t offset = 40, uint32_t length = 0xFFFFFFFF) {
  // The fields are placed at byte 40 whatever offset and length say; those two only go into the
  // header, so a test can build a header that contradicts its message.
  Bytes message(40 + fields.size(), 0);
  std::memcpy(message.data(), "libudev", 8);
  // Written byte by byte, so the order in the message is the same on any machine, while the sizes
  // below are copied in the machine's own byte order.
  const uint8_t magic[4] = {0xFE, 0xED, 0xCA, 0xFE};
  std::memcpy(message.data() + 8, magic, 4);
  const uint32_t headerSize = 40;
  // The default stands for the true length of the fields.
  if (length == 0xFFFFFFFF) length = static_cast<uint32_t>(fields.size());
  std::memcpy(message.data() + 12, &headerSize, 4);
  std::memcpy(message.data() + 16, &offset, 4);
  std::memcpy(message.data() + 20, &length, 4);
  if (!fields.empty()) std::memcpy(message.data() + 40, fields.data(), fields.size());
  return message;
}

TEST(UeventTest, ReadsKernelAndUdevMessagesAndRejectsOthers) {
  using namespace std::string_literals;
  const std::string fields =
      "ACTION=add\0DEVPATH=/devices/pci0000:00/usb1/1-1/1-1:1.0/0003:10C4:8253.0001/hidraw/hidraw3\0"
      "SUBSYSTEM=hidraw\0DEVNAME=hidraw3\0SEQNUM=4242\0"s;
  // Both arguments must build the same text. The temporary bytes live until the end of this
  // statement, long enough for the call.
  auto kernel = ParseUeventMessage(Fields("add@/devices/x/hidraw/hidraw3\0"s + fields).data(),
                                   ("add@/devices/x/hidraw/hidraw3\0"s + fields).size());
  ASSERT_TRUE(kernel);
  EXPECT_EQ(kernel->action, "add");
  EXPECT_EQ(kernel->subsystem, "hidraw");
  EXPECT_EQ(kernel->devName, "hidraw3");
  // The header names /devices/x/hidraw/hidraw3, so this shows that the path comes from the DEVPATH
  // field.
  EXPECT_EQ(kernel->devPath, "/devices/pci0000:00/usb1/1-1/1-1:1.0/0003:10C4:8253.0001/hidraw/hidraw3");

  Bytes udev = UdevMessage("ACTION=add\0SUBSYSTEM=hidraw\0DEVNAME=/dev/hidraw7\0DEVPATH=/devices/y/hidraw7\0"s);
  auto fromUdev = ParseUeventMessage(udev.data(), udev.size());
  ASSERT_TRUE(fromUdev);
  // The name is passed on as sent: bare in the kernel's message above, with /dev/ in this one.
  // Users of devName meet both forms.
  EXPECT_EQ(fromUdev->devName, "/dev/hidraw7");
  EXPECT_EQ(fromUdev->subsystem, "hidraw");

  // Each message breaks one rule. The out-of-range one has 28 bytes of fields behind its 40-byte
  // header but claims 1000, which would lead a trusting parser far past the end.
  const std::vector<std::pair<const char*, Bytes>> rejected = {
      {"no header", Fields("ACTION=add\0SUBSYSTEM=hidraw\0"s)},
      {"no action", Fields("add@/x\0SUBSYSTEM=hidraw\0"s)},
      {"udev fields out of range", UdevMessage("ACTION=add\0SUBSYSTEM=hidraw\0"s, 40, 1000)},
      {"udev offset inside the header", UdevMessage("ACTION=add\0SUBSYSTEM=hidraw\0"s, 4)},
      {"short udev header", Fields("libudev\0\xFE\xED"s)},
      {"wrong udev magic",
       [] {
         Bytes m = UdevMessage("ACTION=add\0SUBSYSTEM=hidraw\0"s);
         // Spoils the first magic byte only; the rest stays a message that would be accepted.
         m[8] = 0;
         return m;
       }()},
      {"empty", {}},
  };
  for (const auto& [what, message] : rejected) {
    EXPECT_FALSE(ParseUeventMessage(message.data(), message.size())) << what;
  }
}

// A CR at the end of a piece cannot be judged until the next piece shows whether an LF follows, so
// the folder holds it back. In "\r\r\n" only the second CR belongs to a line break, so the result
// is itself a CR LF and must not be folded again.
TEST(TextOutputTest, LineBreakFolderWritesCrLfAsLfAcrossPieces) {
  struct Case {
    std::vector<std::string> pieces;
    std::string written;
  };
  const Case cases[] = {
      {{"Up:0\r\n", "Down:0\r\n"}, "Up:0\nDown:0\n"},
      {{"a\r", "\nb"}, "a\nb"},  // CR LF split between two appends
      {{"a\r", "b"}, "a\rb"},    // a lone CR stays
      {{"\r\r\n"}, "\r\n"},
      {{"end\r"}, "end\r"},  // held back, then written at the end
      {{"", "x"}, "x"},
  };
  for (const Case& c : cases) {
    // A held CR is state, so each case needs a folder of its own, and Finish has to come after the
    // last piece.
    LineBreakFolder folder;
    std::string written;
    for (const std::string& piece : c.pieces) written += folder.Fold(piece);
    written += folder.Finish();
    EXPECT_EQ(written, c.written);
  }
  // Unlike the folder, this drops a lone CR too: "b\rc" becomes "bc".
  EXPECT_EQ(WithoutCr("a\r\nb\rc\n"), "a\nbc\n");
}

TEST(CommandLineTest, SplitsAsAWindowsProgramReadsItsCommandLine) {
  struct Case {
    const char* line;
    std::vector<std::string> arguments;
  };
  // Inside quotes, a doubled quote gives one literal quote and the quoting goes on. Runs of spaces
  // and tabs separate arguments without making empty ones; an empty argument takes a pair of
  // quotes.
  const Case cases[] = {
      {"c:\\windows\\system32\\shutdown.exe -s -f -t 2",
       {"c:\\windows\\system32\\shutdown.exe", "-s", "-f", "-t", "2"}},
      {"/bin/sh -c \"sleep 2; exec systemctl poweroff -i\"", {"/bin/sh", "-c", "sleep 2; exec systemctl poweroff -i"}},
      {"\"C:\\Program Files\\x.exe\" a\tb", {"C:\\Program Files\\x.exe", "a", "b"}},
      {"p \"b\"\"c\"", {"p", "b\"c"}},
      {"p a\\\\\\\"b", {"p", "a\\\"b"}},  // 3 backslashes and a quote: one backslash, a quote
      {"p \\\\\"b c\"", {"p", "\\b c"}},  // 2 backslashes and a quote: one backslash, quoting
      {"p a\\b\\", {"p", "a\\b\\"}},      // backslashes elsewhere are literal
      {"p \"\"", {"p", ""}},              // an empty argument
      {"  lead  trail  ", {"lead", "trail"}},
      {"", {}},
      {" \t ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.arguments) << c.line;
}

TEST(ShellWordsTest, SplitsAsAPosixShellSplitsWordsAndExpandsNothing) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
    const char* problem;
  };
  // Quoted and unquoted pieces that touch form one word. Operators such as | and ; are ordinary
  // characters and do not even split a word. On an error no words come back, although "p" was
  // already complete; in the third unclosed case the last quote is escaped and so closes nothing.
  const Case cases[] = {
      {"notify-send \"Hello there\" now", {"notify-send", "Hello there", "now"}, ""},
      {"a 'b \"c\" d' e", {"a", "b \"c\" d", "e"}, ""},
      {"'it'\\''s'", {"it's"}, ""},                                   // quote, escaped quote, quote: one word
      {"p \"a\\\"b\\\\c\\$d\\`e\\f\"", {"p", "a\"b\\c$d`e\\f"}, ""},  // inside "", a backslash escapes only " \\ $ `
      {"p a\\ b \\x", {"p", "a b", "x"}, ""},                         // outside quotes a backslash escapes anything
      {"p '' \"\" x\"\"y", {"p", "", "", "xy"}, ""},
      {"p $HOME ~ *.txt a|b c;d >e &", {"p", "$HOME", "~", "*.txt", "a|b", "c;d", ">e", "&"}, ""},
      {"C:\\Program\\x.exe", {"C:Programx.exe"}, ""},  // Windows paths want quotes here
      {"  lead\ttrail  ", {"lead", "trail"}, ""},
      {"", {}, ""},
      {"p 'open", {}, "an unclosed quote"},
      {"p \"open", {}, "an unclosed quote"},
      {"p \"a\\\"", {}, "an unclosed quote"},
      {"p end\\", {}, "a backslash at the end"},
  };
  for (const Case& c : cases) {
    // Successful cases expect an empty problem, so this text fails the test if a success leaves an
    // earlier message in place.
    std::string problem = "stale";
    EXPECT_EQ(SplitShellWords(c.line, &problem), c.words) << c.line;
    EXPECT_EQ(problem, c.problem) << c.line;
  }
}

}  // namespace
}  // namespace irdesk::linux_backend
