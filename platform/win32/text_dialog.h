// The modal dialog that asks for one line of text (ProgramWindow::AskText), built from a dialog
// template in memory, so that the program needs no resource file for it.
#pragma once

#include "platform/win32/windows_api.h"

namespace irdesk::win32 {

// A dialog owned by owner (which may be null), titled title, with prompt, an edit field holding
// answer (up to 254 characters, what a value of Settings.ini holds), OK and Cancel. Its own message
// loop runs while it is open. True with the text in answer for OK or Enter; false, answer
// unchanged, for Cancel, Escape, the close button, or a dialog that could not be shown.
bool AskTextInDialog(HWND owner, const Text& title, const Text& prompt, Text& answer);

}  // namespace irdesk::win32
