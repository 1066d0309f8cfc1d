#include "actions/button_actions.h"

#include <stdexcept>
#include <string>

#include "settings/ini.h"

namespace irdesk {

Handle TvWindow = 0;
Handle OkTarget = 0;

namespace {

constexpr uint32_t kVkT = 84;  // the key of the letter T: with Ctrl, "Top"
constexpr LParam kKeyLParam = 1;  // repeat count 1, scan code 0, no flags

struct ButtonLine {
  Text name;  // empty when the message holds no ":"
  int16_t count = 0;
};

ButtonLine ParseButtonLine(const Text& mess) {
  ButtonLine line;
  const size_t colon = mess.find(u':');
  if (colon == Text::npos) return line;
  line.name = mess.substr(0, colon);
  // The count is the number at the start of the rest; the CR LF ends the scan. Counts beyond 16
  // bits (the matcher never makes one) are held clamped.
  line.count = ToInt16Setting(mess.substr(colon + 1));
  return line;
}

void AppendToLog(const Text& mess) {
  if (Os().LogText().size() > kLogLimit) Os().SetLogText(Text());
  Os().AppendToLog(mess);
}

void StartShutdown() {
  const std::string commandLine = Os().ShutdownCommandLine();
  if (!Os().StartProcess(commandLine.c_str(), kSwShowNormal)) {
    throw std::runtime_error("Could not start the shutdown command: " + commandLine);
  }
}

}  // namespace

void ReadCls_ReadMess(Text Mess, int16_t /*m_ID*/, int32_t baudSetting, const std::function<void()>& beforeShutdown) {
  AppendToLog(Mess);
  if (baudSetting != kRecognitionBaud) return;

  const ButtonLine line = ParseButtonLine(Mess);
  TvWindow = Os().FindWindowA("TV");

  uint32_t keyCode = 0;
  bool ctrl = false;
  if (line.name == u"Left") {
    keyCode = kVkLeft;
  } else if (line.name == u"Right") {
    keyCode = kVkRight;
  } else if (line.count == 0) {
    if (line.name == u"Off") {
      if (beforeShutdown) beforeShutdown();
      StartShutdown();
    } else if (line.name == u"OK") {
      // Posted whatever OkTarget holds and whether or not "TV" exists.
      Os().PostMessageA(OkTarget, kWmLButtonDblClk, 0, 0);
    } else if (line.name == u"Up") {
      keyCode = kVkUp;
    } else if (line.name == u"Down") {
      keyCode = kVkDown;
    } else if (line.name == u"Top") {
      keyCode = kVkT;
      ctrl = true;
    }
  }

  if (TvWindow == 0) return;
  if (ctrl) Os().PostMessageA(TvWindow, kWmKeyDown, kVkControl, kKeyLParam);
  if (keyCode != 0) {
    Os().PostMessageA(TvWindow, kWmKeyDown, keyCode, kKeyLParam);
    Os().PostMessageA(TvWindow, kWmKeyUp, keyCode, kKeyLParam);
  }
  if (ctrl) Os().PostMessageA(TvWindow, kWmKeyUp, kVkControl, kKeyLParam);
}

}  // namespace irdesk
