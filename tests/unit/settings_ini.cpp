// modIni on the sim: the platform calls ReadIni and WriteIni make, the conversions at the
// boundary, the file name, and the start-up reads on files of every kind.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/sim/sim_os.h"
#include "settings/ini.h"

namespace irdesk {
namespace {

// Runs the settings reads and writes against a simulated file and checks both the values and the
// platform calls behind them. A read converts its texts to ANSI, makes one profile call and
// converts the answer back; a write converts and makes one call. Text without an ANSI form stops
// either of them before the profile call. The last group passes the values through the number
// conversions as start-up does. The fixture gives each test a fresh sim, so files and recorded
// calls start empty.
const std::string kFile = "C:\\irdesk\\Settings.ini";
const Text kFileText = u"C:\\irdesk\\Settings.ini";

class SettingsIni : public ::testing::Test {
 protected:
  sim::SimOs sim;
  // Must stay below sim: members are built in this order and destroyed in reverse, so the sim
  // outlives its use.
  ScopedOs use{sim};
};

TEST_F(SettingsIni, FileNameIsFoundAnewForEveryCall) {
  EXPECT_EQ(SettingsFileName(), kFileText);
  // The program's folder stops being the user's to write, and the system keeps a folder for the
  // user's settings: the next call finds the file there.
  sim.folders.userConfigFolder = u"C:\\Users\\me\\config";
  sim.folders.readOnlyFolders = {u"C:\\irdesk"};
  EXPECT_EQ(SettingsFileName(), u"C:\\Users\\me\\config\\irdesk\\Settings.ini");
}

TEST_F(SettingsIni, ReadCallsTheProfileReadOnceWithA255Buffer) {
  sim.SetFile(kFile, "[COM]\r\nBaud=9600\r\n");
  sim.ClearCalls();
  EXPECT_EQ(ReadIni(kFileText, u"COM", u"Baud", u"4800"), u"9600");
  const auto reads = sim.CallsNamed("GetPrivateProfileStringA");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].args, "COM, Baud, 4800, 255, " + kFile);
  EXPECT_EQ(reads[0].result, 4);
}

// Section, key and default go to the file in the ANSI code page, and the value comes back from it.
TEST_F(SettingsIni, ReadConvertsEveryTextAtTheBoundary) {
  sim.SetFile(kFile, "[R\xe9glages]\r\nCl\xe9=\x80t\xe9\r\n");
  EXPECT_EQ(ReadIni(kFileText, u"R\u00E9glages", u"Cl\u00E9", u""), u"\u20ACt\u00E9");
  EXPECT_EQ(ReadIni(kFileText, u"R\u00E9glages", u"Autre", u"d\u00E9faut"), u"d\u00E9faut");
}

// In the sections the program adds, a ';' at a value's start or after a blank, outside double
// quotes, starts a comment.
TEST(WithoutComment, CutsAtASemicolonThatFollowsABlankOutsideQuotes) {
  const std::pair<Text, Text> rows[] = {
      {u"none ; this button does nothing", u"none"},
      {u"TV\t; the window", u"TV"},
      {u"; all comment", u""},
      {u"key Up  ;  ; twice", u"key Up"},
      {u"TV;Kodi", u"TV;Kodi"},                                    // no blank before it: part of the value
      {u"run cmd /c \"echo ; hi\"", u"run cmd /c \"echo ; hi\""},  // inside quotes
      {u"run cmd /c \"echo ; hi\" ; says hi", u"run cmd /c \"echo ; hi\""},
      {u"", u""},
      {u"plain", u"plain"},
  };
  for (const auto& [value, expected] : rows) EXPECT_EQ(WithoutComment(value), expected);
}

struct ReadCase {
  const char* name;
  // No value means that the file does not exist, which differs from an empty file.
  std::optional<std::string> file;
  Text defaultValue;
  Text expected;
};

class SettingsIniRead : public SettingsIni, public ::testing::WithParamInterface<ReadCase> {};

// A buffer of 255 holds 254 characters and the NUL, so 300 characters come back as 254, whether
// they are the value or the default. The default is for a missing entry only: "0=" is present and
// gives an empty text.
TEST_P(SettingsIniRead, ReturnsTheCountedPartOfTheBuffer) {
  const ReadCase& c = GetParam();
  if (c.file) sim.SetFile(kFile, *c.file);
  EXPECT_EQ(ReadIni(kFileText, u"Codes", u"0", c.defaultValue), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsIniRead,
    ::testing::Values(ReadCase{"NoFile", std::nullopt, u"000101110110101100011011110;Up",
                               u"000101110110101100011011110;Up"},
                      ReadCase{"EmptyDefault", std::nullopt, u"", u""},
                      ReadCase{"Value", "[Codes]\r\n0=0101;A;B\r\n", u"x", u"0101;A;B"},
                      ReadCase{"EmptyValue", "[Codes]\r\n0=\r\n", u"x", u""},
                      ReadCase{"AnsiBytes", "[Codes]\r\n0=01;\x80 caf\xe9\r\n", u"", u"01;\u20AC caf\u00E9"},
                      ReadCase{"Value254", "[Codes]\r\n0=" + std::string(254, '1') + "\r\n", u"", Text(254, u'1')},
                      ReadCase{"Value300", "[Codes]\r\n0=" + std::string(300, '1') + "\r\n", u"", Text(254, u'1')},
                      ReadCase{"Default300", std::nullopt, Text(300, u'd'), Text(254, u'd')}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

TEST_F(SettingsIni, ReadWithoutAnAnsiFileNameGivesTheDefault) {
  // This file is a trap: if the character without an ANSI form were turned into "?", the read
  // would find it and return 9600 instead of the default.
  sim.SetFile("C:\\irdesk\\?\\Settings.ini", "[COM]\r\nBaud=9600\r\n");
  EXPECT_EQ(ReadIni(u"C:\\irdesk\\\u4E2D\\Settings.ini", u"COM", u"Baud", u"4800"), u"4800");
  EXPECT_EQ(ReadIni(u"C:\\\u4E2D", u"COM", u"Baud", Text(300, u'7')), Text(254, u'7'));
  EXPECT_EQ(sim.Count("GetPrivateProfileStringA"), 0u);
}

TEST_F(SettingsIni, NothingIsCached) {
  sim.SetFile(kFile, "[COM]\r\nBaud=9600\r\n");
  EXPECT_EQ(ReadIni(kFileText, u"COM", u"Baud", u"4800"), u"9600");
  sim.SetFile(kFile, "[COM]\r\nBaud=2400\r\n");
  EXPECT_EQ(ReadIni(kFileText, u"COM", u"Baud", u"4800"), u"2400");
  sim.RemoveFile(kFile);
  EXPECT_EQ(ReadIni(kFileText, u"COM", u"Baud", u"4800"), u"4800");
}

// The batch read of many keys: each value what ReadIni gives for its key, in the order of the
// keys, from one batch call; a key without an ANSI form is not asked for and gets the default.
TEST_F(SettingsIni, ReadKeysGivesWhatReadIniGivesKeyByKey) {
  sim.SetFile(kFile, "[Codes]\r\n0=0101;A\r\n2=\r\n3=\"0111;\x80\"\r\n1=" + std::string(300, '1') + "\r\n");
  const std::vector<Text> keys = {u"0", u"1", u"\u4E2D", u"2", u"3", u"4", u"0"};
  const Text fallback(300, u'd');
  sim.ClearCalls();
  const std::vector<Text> values = ReadIniKeys(kFileText, u"Codes", keys, fallback);
  ASSERT_EQ(sim.CallsNamed("ReadProfileStrings").size(), 1u);
  EXPECT_EQ(sim.CallsNamed("ReadProfileStrings")[0].args,
            "Codes, 6 keys, " + std::string(300, 'd') + ", 255, " + kFile);
  ASSERT_EQ(values.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(values[i], ReadIni(kFileText, u"Codes", keys[i], fallback)) << i;
  }
  EXPECT_EQ(values[2], Text(254, u'd'));
  EXPECT_EQ(values[4], u"0111;\u20AC");

  // Without an ANSI file name nothing is asked, and every key gets the default.
  sim.ClearCalls();
  EXPECT_EQ(ReadIniKeys(u"C:\\\u4E2D", u"Codes", {u"0", u"1"}, u"x"), (std::vector<Text>{u"x", u"x"}));
  EXPECT_EQ(sim.Count("ReadProfileStrings"), 0u);
}

TEST_F(SettingsIni, WriteCallsTheProfileWriteWithItsArgumentsInOrder) {
  WriteIni(kFileText, u"Settings", u"Left", u"-15");
  const auto writes = sim.CallsNamed("WritePrivateProfileStringA");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].args, "Settings, Left, -15, " + kFile);
  // The write creates both the file and the section, as neither existed before.
  EXPECT_EQ(sim.File(kFile), "[Settings]\r\nLeft=-15\r\n");
  EXPECT_EQ(ReadIni(kFileText, u"Settings", u"Left", u""), u"-15");
}

TEST_F(SettingsIni, WriteConvertsToAnsiAndReadsBack) {
  WriteIni(kFileText, u"Codes", u"0", u"01;caf\u00E9 \u20AC");
  EXPECT_EQ(sim.File(kFile), "[Codes]\r\n0=01;caf\xe9 \x80\r\n");
  EXPECT_EQ(ReadIni(kFileText, u"Codes", u"0", u""), u"01;caf\u00E9 \u20AC");
}

TEST_F(SettingsIni, FailedWritesGoUnnoticed) {
  sim.profiles.failProfileWrites = true;
  WriteIni(kFileText, u"Settings", u"Left", u"10");
  EXPECT_EQ(sim.Count("WritePrivateProfileStringA"), 1u);
  EXPECT_EQ(sim.File(kFile), std::nullopt);

  sim.profiles.failProfileWrites = false;
  WriteIni(kFileText, u"Settings", u"Left", u"\u4E2D");  // no ANSI form: nothing is written
  WriteIni(u"C:\\\u4E2D\\Settings.ini", u"Settings", u"Left", u"10");
  EXPECT_EQ(sim.Count("WritePrivateProfileStringA"), 1u);
  EXPECT_EQ(sim.File(kFile), std::nullopt);
}

// The numeric reads of start-up, on files a user may leave: every value ends in its width.
struct StartupCase {
  const char* name;
  std::optional<std::string> file;
  // The expected values have the widths of the conversions, so the limits differ: 32 bits for the
  // window and the baud rate, 16 for the two numbers of [Codes].
  int32_t left, top, width, height;
  int16_t showNotMatching, max;
  int32_t baud;
};

class SettingsStartupReads : public SettingsIni, public ::testing::WithParamInterface<StartupCase> {};

// The default replaces a missing entry, not an unreadable one: without a file Baud is 4800, but
// "Baud=fast" gives 0. The window values have an empty default, which converts to 0 as well.
TEST_P(SettingsStartupReads, EveryNumberEndsInItsWidth) {
  const StartupCase& c = GetParam();
  if (c.file) sim.SetFile(kFile, *c.file);
  const Text file = SettingsFileName();
  EXPECT_EQ(ToInt32Setting(ReadIni(file, u"Settings", u"Left", u"")), c.left);
  EXPECT_EQ(ToInt32Setting(ReadIni(file, u"Settings", u"Top", u"")), c.top);
  EXPECT_EQ(ToInt32Setting(ReadIni(file, u"Settings", u"Width", u"")), c.width);
  EXPECT_EQ(ToInt32Setting(ReadIni(file, u"Settings", u"Height", u"")), c.height);
  EXPECT_EQ(ToInt16Setting(ReadIni(file, u"Codes", u"ShowNotMatching", u"0")), c.showNotMatching);
  EXPECT_EQ(ToInt16Setting(ReadIni(file, u"Codes", u"Max", u"0")), c.max);
  EXPECT_EQ(ToInt32Setting(ReadIni(file, u"COM", u"Baud", u"4800")), c.baud);
}

// Halves round to the even number, so 9000.5 gives 9000 and 6001.5 gives 6002, and "&H2580" is
// hexadecimal for 9600. Numbers beyond the width stop at its limit: 70000 becomes 32767 and -40000
// becomes -32768. A key without "=" counts as missing, so Baud stays 4800. Of the 100000 nines the
// read returns 254, still far above the 32-bit limit. BinaryBytes states its length of 22 because
// the text begins with a NUL.
INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsStartupReads,
    ::testing::Values(StartupCase{"NoFile", std::nullopt, 0, 0, 0, 0, 0, 0, 4800},
                      StartupCase{"Written",
                                  "[Settings]\r\nLeft=1200\r\nTop=-500\r\nWidth=9000.5\r\nHeight=6001.5\r\n"
                                  "[Codes]\r\nShowNotMatching=-1\r\nMax=12\r\n[COM]\r\nBaud=&H2580\r\n",
                                  1200, -500, 9000, 6002, -1, 12, 9600},
                      StartupCase{"NotNumbers",
                                  "[Settings]\r\nLeft=abc\r\nTop=\r\nWidth=,5\r\n[Codes]\r\nMax=many\r\n"
                                  "[COM]\r\nBaud=fast\r\n",
                                  0, 0, 0, 0, 0, 0, 0},
                      StartupCase{"OutOfRange",
                                  "[Settings]\r\nLeft=1E300\r\nTop=-99999999999\r\n[Codes]\r\nShowNotMatching=70000\r\n"
                                  "Max=-40000\r\n[COM]\r\nBaud=4294967296\r\n",
                                  2147483647, -2147483648, 0, 0, 32767, -32768, 2147483647},
                      StartupCase{"LinesWithoutEquals", "[Settings]\r\nLeft\r\n[Codes]\r\nMax\r\n[COM]\r\nBaud\r\n", 0,
                                  0, 0, 0, 0, 0, 4800},
                      StartupCase{"HugeValue", "[COM]\r\nBaud=" + std::string(100000, '9') + "\r\n", 0, 0, 0, 0, 0, 0,
                                  2147483647},
                      StartupCase{"BinaryBytes", std::string("\x00\xff\xfe[COM\x00]\r\nBaud=\x01\x02\r\n\x1a\x1a", 22),
                                  0, 0, 0, 0, 0, 0, 4800}),
    [](const ::testing::TestParamInfo<StartupCase>& info) { return info.param.name; });

}  // namespace
}  // namespace irdesk
