// windows.h as every file of the Windows backend includes it, and the conversions of handles, text
// and results between the interfaces' values and Win32's. Include it before anything that includes
// platform/os.h or platform/program_window.h.
#pragma once

#include <windows.h>
#undef MessageBox  // windows.h maps it to MessageBoxA, which would rename ProgramWindow::MessageBox

#include <cstdint>

#include "platform/types.h"

namespace irdesk::win32 {

static_assert(sizeof(HANDLE) == sizeof(Handle), "the Windows build is 32-bit: handles pass unchanged");
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Text is UTF-16 like the W functions");

inline HANDLE ToWin(Handle handle) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle)); }
inline HWND ToWindow(Handle handle) { return reinterpret_cast<HWND>(static_cast<intptr_t>(handle)); }
inline Handle FromWin(const void* handle) { return static_cast<Handle>(reinterpret_cast<intptr_t>(handle)); }
inline const wchar_t* Wide(const Text& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// A Win32 BOOL as the interfaces' int32_t, leaving the last error alone.
inline int32_t Result(BOOL ok) { return ok ? 1 : 0; }

}  // namespace irdesk::win32
