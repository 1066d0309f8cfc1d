// `irdesk --learn NAME` on Linux, headless (the log on standard output), with irsim as the
// receiver: a button learned from two equal presses with the rest of Settings.ini as it was,
// presses that differ, every refusal, the 30 s without a press, the exit codes, and a program
// killed between the two writes of the entry.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "platform/common/private_profile.h"
#include "tests/e2e/linux_irdesk_fixture.h"
#include "tests/e2e/process.h"
#include "tests/support/file_bytes.h"

namespace irdesk::e2e {
namespace {

using test_support::FileBytes;

// All four codes are 27 digits long and begin with 0, since a code beginning with 1 reads as a
// repeat signal. The first two stand in the table of kBefore, the other two do not; kMute and
// kOther differ only in their last two digits.
constexpr char kUp[] = "000101110110101100011011110";
constexpr char kDown[] = "000101110110101100011010011";
constexpr char kMute[] = "000101110110101100011100001";
constexpr char kOther[] = "000101110110101100011100010";

// Kept by hand, in the plain form a rewrite keeps (every line ends in CR LF, no blank lines).
const std::string kBefore =
    "; the living room\r\n[Settings]\r\nLeft=750\r\nTheme=dark\r\n[Codes]\r\nShowNotMatching=0\r\n"
    "Max=1\r\n0=" +
    std::string(kUp) + ";Up\r\n1=" + kDown + ";Down\r\n[COM]\r\nBaud=4800\r\n";

// The file with key `key` added at the end of [Codes] (before [COM]), Max as it was.
std::string WithKey(const std::string& before, int key, const std::string& entry) {
  // The line goes directly before "[COM]", so the text passed in must hold that section after
  // [Codes]; without it the insert throws.
  std::string after = before;
  after.insert(after.find("[COM]"), std::to_string(key) + "=" + entry + "\r\n");
  return after;
}

// The file with the entry `max` added and Max raised to it.
std::string WithEntry(const std::string& before, int max, const std::string& entry) {
  std::string after = WithKey(before, max, entry);
  // For max 2 the line "Max=1" becomes "Max=2". The line end is part of the search, so that
  // "Max=1" cannot match the start of "Max=10". The old text must hold exactly max - 1, or the
  // replace throws.
  const std::string oldMax = "Max=" + std::to_string(max - 1) + "\r\n";
  after.replace(after.find(oldMax), oldMax.size(), "Max=" + std::to_string(max) + "\r\n");
  return after;
}

// An empty code compares unequal to every number, so a run that gave none fails a check of its
// exit code.
struct Ended {
  std::optional<int> code;
  std::string log;
};

class LearnLinuxTest : public LinuxIrdeskTest {
 protected:
  std::unique_ptr<Process> Learn(const std::string& name) { return StartIrdesk({{"DISPLAY", ""}}, {"--learn", name}); }
  // The default limit is shorter than the 30 seconds that learning waits for a press, so a test
  // that lets that time run out must pass a longer one.
  Ended Finish(Process& irdesk, std::chrono::milliseconds limit = 15000ms) {
    Ended ended{irdesk.Wait(limit), {}};
    // Read only after the wait, so that the log holds what the program printed up to its end.
    ended.log = irdesk.RestOfStdout();
    return ended;
  }
  // The time of the last write shows a rewrite even when it left the same bytes, which a
  // comparison of the contents cannot.
  struct timespec Modified() const {
    struct stat info {};
    stat(Settings().c_str(), &info);
    return info.st_mtim;
  }
};

// The name is passed with blanks around it, and both the log and the entry must hold it without
// them. The repeat between the presses must not count as the second press. Max=1 means entries 0
// and 1, so the new one is entry 2 and the reload counts 3 buttons.
TEST_F(LearnLinuxTest, TwoEqualPressesAddTheEntryAndMaxAndLeaveEveryOtherLine) {
  WriteSettings(kBefore);
  auto irsim =
      StartIrsim(std::string("press ") + kMute + "\nwait 100\nrepeat\nwait 100\npress " + kMute + "\nwait 3000\n");
  auto irdesk = Learn(" Mute ");
  Ended ended = Finish(*irdesk);
  EXPECT_EQ(ended.code, 0) << irdesk->Stderr();
  EXPECT_EQ(ended.log, std::string("Learning \"Mute\": press the button on the remote.\n"
                                   "Press \"Mute\" once more to confirm.\n"
                                   "Learned \"Mute\": ") +
                           kMute + " (entry 2).\nSettings reloaded: 3 buttons.\n");
  EXPECT_EQ(FileBytes(Settings()), WithEntry(kBefore, 2, std::string(kMute) + ";Mute"))
      << "no placement either: --learn leaves it alone";
}

// The press that differs is dropped and does not open the next pair: after kMute and kOther it
// takes two further presses of kOther, four in all, before the code is learned.
TEST_F(LearnLinuxTest, PressesThatDifferStartThePairAgain) {
  WriteSettings(kBefore);
  auto irsim = StartIrsim(std::string("press ") + kMute + "\nwait 100\npress " + kOther + "\nwait 100\npress " +
                          kOther + "\nwait 100\npress " + kOther + "\nwait 3000\n");
  auto irdesk = Learn("Mute");
  Ended ended = Finish(*irdesk);
  EXPECT_EQ(ended.code, 0);
  EXPECT_EQ(ended.log, std::string("Learning \"Mute\": press the button on the remote.\n"
                                   "Press \"Mute\" once more to confirm.\n"
                                   "The two presses gave different codes: press \"Mute\" on the remote again.\n"
                                   "Press \"Mute\" once more to confirm.\n"
                                   "Learned \"Mute\": ") +
                           kOther + " (entry 2).\nSettings reloaded: 3 buttons.\n");
  EXPECT_EQ(FileBytes(Settings()), WithEntry(kBefore, 2, std::string(kOther) + ";Mute"));
}

TEST_F(LearnLinuxTest, WhatCannotBeLearnedEndsWithExitCode3AndTheFileUntouched) {
  struct Row {
    const char* what;
    std::string name;
    std::string settings;
    std::string press;  // empty: refused before any press
    std::string line;
  };
  // Only the two rows about a code have a press; the others must be refused with no simulated
  // receiver running. The full table is given by its Max line alone, without the entries.
  const std::vector<Row> rows = {
      {"empty name", "", kBefore, "", "Not learned: the name is empty."},
      {"line break", "Vol\nup", kBefore, "", "Not learned: a name cannot hold a line break."},
      {"colon", "Ch:1", kBefore, "", "Not learned: a name cannot hold \":\" (a button's line ends its name there)."},
      {"equals", "A=B", kBefore, "", "Not learned: a name cannot hold \"=\"."},
      {"leading 1", "1st", kBefore, "",
       "Not learned: a name cannot begin with \"1\" (it would read as a repeat signal)."},
      {"code beginning with 1", "Mute", kBefore, "1011101",
       "Not learned: the code 1011101 begins with \"1\": it reads as a repeat signal and can never match."},
      {"code in the table", "Mute", kBefore, kDown,
       std::string("Not learned: the code ") + kDown + " is \"Down\" already (entry 1)."},
      {"full table", "Mute", "[Codes]\r\nMax=32766\r\n", "", "Not learned: the table is full (Max is 32766)."},
      {"terminal mode", "Mute", "[COM]\r\nBaud=9600\r\n", "",
       "Not learned: buttons are learned at Baud=4800; the receiver runs as a terminal at 9600."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    WriteSettings(row.settings);
    const struct timespec before = Modified();
    // Declared outside the condition so that the simulator lives until the program has ended.
    std::unique_ptr<Process> irsim;
    if (!row.press.empty()) irsim = StartIrsim("press " + row.press + "\nwait 3000\n");
    auto irdesk = Learn(row.name);
    Ended ended = Finish(*irdesk);
    EXPECT_EQ(ended.code, 3) << irdesk->Stderr();
    // Guards the subtraction below: with a shorter log the unsigned difference would wrap and
    // substr would throw. The 1 is the line feed.
    ASSERT_GE(ended.log.size(), row.line.size() + 1);
    // Only the end of the log is compared, because the rows with a press print their prompts
    // first.
    EXPECT_EQ(ended.log.substr(ended.log.size() - row.line.size() - 1), row.line + "\n") << ended.log;
    EXPECT_EQ(FileBytes(Settings()), row.settings);
    EXPECT_EQ(Modified().tv_nsec, before.tv_nsec) << "the file was written";
    EXPECT_EQ(Modified().tv_sec, before.tv_sec);
  }
}

TEST_F(LearnLinuxTest, ThirtySecondsWithoutAPressEndWithExitCode1AndNoChange) {
  WriteSettings(kBefore);
  // The receiver stays for longer than the 30 seconds, so that it is the missing press that ends
  // the run.
  auto irsim = StartIrsim("wait 34000\n");
  const auto start = Clock::now();
  auto irdesk = Learn("Mute");
  Ended ended = Finish(*irdesk, 40000ms);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  EXPECT_EQ(ended.code, 1);
  EXPECT_EQ(ended.log,
            "Learning \"Mute\": press the button on the remote.\n"
            "Learning \"Mute\" ended: no press for 30 seconds. Nothing was changed.\n");
  // The clock starts before the program does, so start-up is included; the bound leaves 100 ms of
  // tolerance below 30 seconds.
  EXPECT_GE(took.count(), 29900);
  EXPECT_EQ(FileBytes(Settings()), kBefore);
}

TEST_F(LearnLinuxTest, ABadCommandLineOrAnotherCopyEndAtOnceWithTheirExitCodes) {
  WriteSettings(kBefore);
  auto bad = StartIrdesk({{"DISPLAY", ""}}, {"--learn"});
  EXPECT_EQ(bad->Wait(5000ms), 2);
  EXPECT_NE(bad->Stderr().find("--learn needs the name of the button"), std::string::npos) << bad->Stderr();

  auto running = StartIrdesk({{"DISPLAY", ""}});
  // The first copy must have got through its start-up before the second begins, or it would be
  // open which of them is refused.
  ASSERT_TRUE(WaitUntil([&] { return running->RestOfStdout() == " Device not found.\n"; }, 5000ms));
  auto second = Learn("Mute");
  EXPECT_EQ(second->Wait(5000ms), 5);
  EXPECT_NE(second->Stderr().find("Another copy of irdesk is running"), std::string::npos) << second->Stderr();
  EXPECT_EQ(FileBytes(Settings()), kBefore);
}

// The table of Max as the program reads the file: "0" to Max, or nothing when Max is missing.
std::vector<std::string> Table(const std::string& file) {
  // Reads from the file's contents, not from a file name. A missing key gives an empty string, so
  // a gap in the table shows as an empty entry.
  auto get = [&](const char* key) {
    char buffer[255] = {};
    uint32_t size = ProfileGetString(file, "Codes", key, "", buffer, sizeof buffer);
    return std::string(buffer, size);
  };
  std::vector<std::string> table;
  const std::string max = get("Max");
  if (max.empty()) return table;
  // Max is the last index, not a count: Max=1 gives two entries. An entry beyond it stays out,
  // which is how the test below tells a finished learn from a half-written one.
  for (int i = 0; i <= std::stoi(max); ++i) table.push_back(get(std::to_string(i).c_str()));
  return table;
}

// The entry is written first and Max second. In the other order, a kill in between would leave Max
// pointing at an entry that does not exist.
TEST_F(LearnLinuxTest, KilledBetweenTheTwoWritesTheFileHoldsTheOldTableAndTheNextLearnRepairsIt) {
  WriteSettings(kBefore);
  const std::vector<std::string> oldTable = {std::string(kUp) + ";Up", std::string(kDown) + ";Down"};
  const std::vector<std::string> newTable = {oldTable[0], oldTable[1], std::string(kMute) + ";Mute"};
  ASSERT_EQ(Table(kBefore), oldTable);

  // Every rewrite is a rename onto Settings.ini: stop the program the moment the first lands.
  int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // The watch is on the folder, because a rename puts a new file in the place of the old one, and
  // it is set before the program starts so that the first rename cannot be missed.
  ASSERT_GE(inotify_add_watch(watch, folder_.path().c_str(), IN_MOVED_TO), 0);
  auto irsim = StartIrsim(std::string("press ") + kMute + "\nwait 100\npress " + kMute + "\nwait 3000\n");
  auto irdesk = Learn("Mute");
  bool stopped = false;
  while (!stopped) {
    pollfd entry{watch, POLLIN, 0};
    ASSERT_EQ(poll(&entry, 1, 10000), 1) << "no rewrite of Settings.ini came";
    alignas(inotify_event) char buffer[4096];
    ssize_t got = read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; at < got;) {
      auto* event = reinterpret_cast<inotify_event*>(buffer + at);
      if (event->len > 0 && std::strcmp(event->name, "Settings.ini") == 0) stopped = true;
      // Events vary in length: a fixed header, then len bytes of name. One read can return
      // several.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  // Stopping first holds the file still while it is read; SIGKILL also ends a stopped process.
  kill(irdesk->pid(), SIGSTOP);
  const std::string between = FileBytes(Settings());
  kill(irdesk->pid(), SIGKILL);
  EXPECT_EQ(irdesk->Wait(5000ms), 128 + SIGKILL);
  close(watch);
  irsim.reset();
  const std::vector<std::string> table = Table(between);
  // Whichever write the stop fell behind, the table must be wholly old or wholly new.
  ASSERT_TRUE(table == oldTable || table == newTable) << between;
  if (table == newTable) {
    // The stop came after both writes (the kill is no fault then, and the new table is whole).
    EXPECT_EQ(between, WithEntry(kBefore, 2, std::string(kMute) + ";Mute"));
    GTEST_SKIP() << "the program was stopped only after its second write; nothing lay between them to check";
  }
  // Stopped between the writes: the entry lies beyond Max, read by nobody.
  EXPECT_EQ(between, WithKey(kBefore, 2, std::string(kMute) + ";Mute"));

  // Learning again writes the same key, says what it held, and raises Max.
  auto again = StartIrsim(std::string("press ") + kMute + "\nwait 100\npress " + kMute + "\nwait 3000\n");
  auto learn = Learn("Mute");
  Ended ended = Finish(*learn);
  EXPECT_EQ(ended.code, 0) << ended.log;
  EXPECT_NE(ended.log.find(std::string("Entry 2 held \"") + kMute + ";Mute\" beyond Max; it is replaced.\n"),
            std::string::npos)
      << ended.log;
  // Max was still 1, so the second run chose key 2 again instead of adding a key 3, and the file
  // ends as if nothing had interrupted the first.
  EXPECT_EQ(FileBytes(Settings()), WithEntry(kBefore, 2, std::string(kMute) + ";Mute"));
}

}  // namespace
}  // namespace irdesk::e2e
