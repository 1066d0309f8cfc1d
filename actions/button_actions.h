// The message log and the button actions: every receiver message is appended to the log, and in
// the recognition mode a button line becomes key strokes posted to the window titled "TV", a
// double click on OkTarget, or the shutdown command.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/os.h"

namespace irdesk {

// Program-wide window handles, 0 at start. TvWindow is refreshed by every message handled in the
// recognition mode; OkTarget is written only by the window-watch component's event handler.
extern Handle TvWindow;
extern Handle OkTarget;

// The baud value that selects the recognition mode; every other value is the terminal mode.
inline constexpr int32_t kRecognitionBaud = 4800;
// A log longer than this many 16-bit characters is emptied before the next message is appended.
inline constexpr size_t kLogLimit = 6500;

// The main window's handler of the receiver's ReadMess. Appends Mess to the log; with baudSetting
// 4800 it then reads Mess as a button line (name before the first ":", count behind it) and acts
// on it. m_ID is not read. For "Off", beforeShutdown (when given) runs before the shutdown command
// starts: the power-off ends the program without a close. Throws std::runtime_error, whose what()
// names the command line, when the shutdown command cannot be started; the log has been written by
// then.
void ReadCls_ReadMess(Text Mess, int16_t m_ID, int32_t baudSetting,
                      const std::function<void()>& beforeShutdown = {});

}  // namespace irdesk
