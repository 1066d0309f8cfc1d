// The program's own icon (packaging/icons/irdesk.svg) as pixels, for what the program draws itself:
// the icon in the notification area. The source file is made at build time (scripts/icon-pixels.py).
#pragma once

namespace irdesk::linux_backend {

struct ProgramIcon {
  int width = 0;
  int height = 0;
  const unsigned char* rgba = nullptr;  // width * height pixels, 4 bytes each, row by row from the top
};

ProgramIcon ProgramIconPixels();

}  // namespace irdesk::linux_backend
