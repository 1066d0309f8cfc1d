// Sizes and positions are twips at the boundary and pixels inside, converted with the display's
// dots per inch (15 twips to the pixel at 96 dpi).
#pragma once

#include <cmath>

#include "platform/program_window.h"

namespace irdesk::linux_backend {

struct TwipsScale {
  double perPixelX = 15;
  double perPixelY = 15;

  int ToPixelsX(float twips) const { return static_cast<int>(std::lround(twips / perPixelX)); }
  int ToPixelsY(float twips) const { return static_cast<int>(std::lround(twips / perPixelY)); }
  // A rectangle in pixels, in twips.
  WindowRect ToTwips(int x, int y, int w, int h) const {
    auto sx = static_cast<float>(perPixelX);
    auto sy = static_cast<float>(perPixelY);
    return {static_cast<float>(x) * sx, static_cast<float>(y) * sy, static_cast<float>(w) * sx,
            static_cast<float>(h) * sy};
  }
};

}  // namespace irdesk::linux_backend
