// The demo as `bash scripts/run.sh --demo` runs it (demo/irdesk-demo with this build's programs),
// headless: its own settings in a folder of its own, every kind of log line, and nothing of the
// user's touched, not even with a Settings.ini beside the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/e2e/process.h"
#include "tests/support/file_bytes.h"
#include "tests/support/folder_names.h"

namespace irdesk::e2e {
namespace {

TEST(Demo, ShowsEveryKindOfLineOnItsOwnSettings) {
  TempFolder folder;
  const std::string home = folder / "home";
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  // A copy of irdesk with the user's own Settings.ini beside it, which the demo must not use.
  const std::string bin = folder / "bin";
  ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
  std::filesystem::copy_file(IRDESK_BINARY, bin + "/irdesk");
  const std::string mine = "[Codes]\r\nMax=0\r\n0=000101110110101100011011110;MyUp\r\n";
  std::ofstream(bin + "/Settings.ini", std::ios::binary) << mine;

  Process demo({"/bin/sh", IRDESK_SOURCE_DIR "/demo/irdesk-demo"}, {{"IRDESK", bin + "/irdesk"},
                                                                    {"IRSIM", IRSIM_BINARY},
                                                                    {"IRDESK_DEMO_DIR", IRDESK_SOURCE_DIR "/demo"},
                                                                    {"DISPLAY", ""},
                                                                    {"HOME", home},
                                                                    {"TMPDIR", folder.path()},
                                                                    {"XDG_CONFIG_HOME", ""},
                                                                    {"XDG_RUNTIME_DIR", folder / "run"}});
  ASSERT_TRUE(demo.started());
  EXPECT_EQ(demo.Wait(60000ms), 0) << demo.Stderr();
  const std::string out = demo.RestOfStdout();
  EXPECT_EQ(out.rfind("Settings: " + folder.path() + "/irdesk-demo.", 0), 0u) << out;
  EXPECT_EQ(out.substr(out.find('\n') + 1),
            // Presses, a held Left's repeats, a name irdesk only logs, a late repeat that adds
            // nothing after Right:0, a code of no button, and after the unplug and the replug a
            // press again; then the demo stops irdesk as a service manager does.
            "Up:0\nDown:0\nLeft:0\nLeft:1\nLeft:2\nLeft:3\nLeft:4\nPlay:0\nRight:0\n"
            "not match '0101100111'\nMute:0\nStop requested (SIGTERM): irdesk closes.\n");
  EXPECT_EQ(test_support::FileBytes(bin + "/Settings.ini"), mine);
  EXPECT_EQ(test_support::FolderNames(folder.path()), (std::vector<std::string>{"bin", "home"}))
      << "the demo's folder is gone; home is empty";
  EXPECT_TRUE(std::filesystem::is_empty(home));
}

}  // namespace
}  // namespace irdesk::e2e
