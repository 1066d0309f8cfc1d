// The modal boxes of the main window with a display: the message box and the one-line text
// dialog. Each is shown in the middle of the first screen and runs pump (which waits for and
// processes the program's messages) until it has been closed, or until pump says false: then the
// box goes as if Cancel (or OK, where that is the only button) had been pressed.
#pragma once

#include <functional>

#include "platform/program_window.h"
#include "platform/types.h"

namespace irdesk::linux_backend {

// The text size of the boxes and of the main window's context menu.
constexpr int kMessageTextSize = 14;

// The icon of kind, the text (drawn as it is, without FLTK's "@" symbols, wrapped to the width),
// the title and an OK button; closed by OK, Enter, Escape or the close button.
void ShowMessageBox(const Text& text, const Text& title, BoxKind kind, const std::function<bool()>& pump);

// The title, the prompt, an edit field holding answer (at most 254 characters, as a value of
// Settings.ini), OK and Cancel. True with the text in answer for OK or Enter; false, answer
// unchanged, for Cancel, Escape or the close button.
bool AskTextInDialog(const Text& title, const Text& prompt, Text& answer, const std::function<bool()>& pump);

}  // namespace irdesk::linux_backend
