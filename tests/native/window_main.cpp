// launcher: with-xvfb
// The main window on the real backend: the log's size rule in the real text box, and a
// screenshot of the window after a few messages (saved in the build folder, for a look).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "actions/button_actions.h"
#include "app/frm_main.h"
#include "platform/os.h"

namespace irdesk {
namespace {

constexpr int32_t kTerminalBaud = 9600;  // the log only: nothing is looked up or posted

class RealWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    form_.CreateMainWindow();
    Os().window.SetCaption(u"Baud: 9600");
    Os().window.ShowMainWindow();
    Pump();
  }
  // Lets the window system map and paint the window.
  static void Pump() {
    for (int i = 0; i < 20; ++i) {
      Os().kernel.ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::unique_ptr<OsServices> os_ = CreateNativeOs();
  ScopedOs use_{*os_};
  FrmMain form_;  // its Form_Resize lays the log box out when the window is shown
};

TEST_F(RealWindow, TheLogIsEmptiedOnlyWhenItHoldsMoreThan6500Characters) {
  struct Case {
    size_t length;
    char16_t fill;
  };
  // "é" is one 16-bit character but two bytes in UTF-8: the limit counts characters.
  for (const Case& c : {Case{6500, u'x'}, Case{6500, u'\u00e9'}}) {
    const Text before(c.length, c.fill);
    Os().window.SetLogText(before);
    HandleReceiverMessage(u"Up:0\r\n", 1, kTerminalBaud);
    EXPECT_EQ(Os().window.LogText(), before + u"Up:0\r\n");
    HandleReceiverMessage(u"Down:0\r\n", 1, kTerminalBaud);  // 6506 characters before it: emptied first
    EXPECT_EQ(Os().window.LogText(), u"Down:0\r\n");
  }
}

TEST_F(RealWindow, ScreenshotAfterAFewMessages) {
  Os().window.SetLogText(Text());
  for (const char16_t* mess : {u" Device not found.\r\n", u"Up:0\r\n", u"Left:0\r\n", u"Left:1\r\n", u"Left:2\r\n",
                               u"not match '0001011101101'\r\n", u"Top:0\r\n", u"Caf\u00e9:0\r\n"}) {
    HandleReceiverMessage(mess, 1, kTerminalBaud);
  }
  Pump();
  const std::string path = std::string(IRDESK_BINARY_DIR) + "/tests/native_window_main.png";
  // The screen of the display this test runs on (its own Xvfb); import is ImageMagick's.
  const std::string command = "import -window root '" + path + "'";
  if (Os().folders.PathSeparator() != u'/' || std::system(command.c_str()) != 0) {
    GTEST_SKIP() << "no screenshot tool for this display (" << command << ")";
  }
  std::printf("screenshot: %s\n", path.c_str());
}

}  // namespace
}  // namespace irdesk
