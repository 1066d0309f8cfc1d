// The toolkit's connection to the display (FLTK keeps one per process). Without a display the
// program runs headless.
#pragma once

namespace irdesk::linux_backend {

// Opens the toolkit's connection to the display named by DISPLAY, once per process. False when
// DISPLAY is unset or empty, or the display cannot be opened.
bool OpenToolkitDisplay();
// The descriptor of that connection, or -1.
int ToolkitDisplayFd();

}  // namespace irdesk::linux_backend
