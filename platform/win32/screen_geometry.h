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

// The screen's dots per inch: LOGPIXELSX and LOGPIXELSY (for a per-monitor aware process, the
// system's DPI, the one of the primary monitor at log-on).
int ScreenDpiX();
int ScreenDpiY();

// Asks for per-monitor DPI awareness (v2, else v1, else the system's DPI) as the manifest of
// irdesk.exe does; for a program without that manifest, such as a test. Once per process.
void DeclareDpiAwareness();
// The DPI of the monitor a window is on, as Windows scales it (GetDpiForWindow, Windows 10 1607
// and later, looked up at run time); the screen's where the system has no such call.
int WindowDpi(HWND window);

// The outer size of a window of that style for a client area, at dpi (its frame and caption as
// Windows draws them there).
RECT FrameForClient(int clientWidth, int clientHeight, DWORD style, int dpi);

// A window rectangle moved, and shrunk where it is the larger, into the work area of the monitor
// it lies on most (or the nearest one): never under a taskbar nor off the screen.
RECT FitIntoWorkArea(const RECT& rect);

// GetWindowPlacement's rectangles of a top-level window are in workspace coordinates: relative to
// the work area of the window's monitor (which begins below a taskbar at the top, or right of one
// at the left). The same rectangle in screen coordinates.
RECT WorkspaceToScreen(const RECT& workspace, const MONITORINFO& monitor);

}  // namespace irdesk::win32
