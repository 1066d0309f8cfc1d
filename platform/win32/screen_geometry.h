// The screen's dots per inch and the conversions of the window geometry: twips and pixels (1440
// twips to the inch; 15 to the pixel only at 96 dpi), workspace and screen coordinates.
#pragma once

#include "platform/win32/windows_api.h"

#include "platform/program_window.h"

namespace irdesk::win32 {

int TwipsToPixels(float twips, int dotsPerInch);
float PixelsToTwips(int pixels, int dotsPerInch);
// A rectangle in pixels as a WindowRect in twips.
WindowRect ToTwips(const RECT& rect, int dpiX, int dpiY);

// The screen's dots per inch: LOGPIXELSX and LOGPIXELSY.
int ScreenDpiX();
int ScreenDpiY();

// GetWindowPlacement's rectangles of a top-level window are in workspace coordinates: relative to
// the work area of the window's monitor (which begins below a taskbar at the top, or right of one
// at the left). The same rectangle in screen coordinates.
RECT WorkspaceToScreen(const RECT& workspace, const MONITORINFO& monitor);

}  // namespace irdesk::win32
