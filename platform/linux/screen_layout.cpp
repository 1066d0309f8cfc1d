#include "platform/linux/screen_layout.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <vector>

#include "platform/linux/toolkit_properties.h"

namespace irdesk::linux_backend {

ScreenLayout DisplayScreens(const TwipsScale& scale) {
  ScreenLayout layout;
  struct Box {
    int x, y, w, h;
  };
  std::vector<Box> monitors;
  size_t primary = 0;
  const Window root = RootWindow(fl_display, fl_screen);
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (XRRQueryExtension(fl_display, &eventBase, &errorBase) && XRRQueryVersion(fl_display, &major, &minor) &&
      (major > 1 || (major == 1 && minor >= 5))) {
    int count = 0;
    if (XRRMonitorInfo* list = XRRGetMonitors(fl_display, root, True, &count)) {
      for (int i = 0; i < count; ++i) {
        if (list[i].primary) primary = monitors.size();
        monitors.push_back({list[i].x, list[i].y, list[i].width, list[i].height});
      }
      XRRFreeMonitors(list);
    }
  }
  for (int i = 0; monitors.empty() && i < Fl::screen_count(); ++i) {
    Box box{};
    Fl::screen_xywh(box.x, box.y, box.w, box.h, i);
    monitors.push_back(box);
  }
  if (monitors.empty()) return layout;
  auto twips = [&](const Box& box) { return scale.ToTwips(box.x, box.y, box.w, box.h); };
  for (const Box& box : monitors) layout.screens.push_back(twips(box));

  // _NET_WORKAREA spans every monitor of a desktop: its part on the primary one is the work area.
  const Box& p = monitors[primary];
  Box work = p;
  std::vector<long> desktop = CardinalProperty(root, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
  const size_t index =
      desktop.size() == 1 && desktop[0] >= 0 && desktop[0] < 1024 ? static_cast<size_t>(desktop[0]) : 0;
  std::vector<long> areas = CardinalProperty(root, "_NET_WORKAREA", XA_CARDINAL, 4096);
  if (areas.size() >= 4 * (index + 1)) {
    const long* area = &areas[4 * index];
    const long left = std::max<long>(area[0], p.x), top = std::max<long>(area[1], p.y);
    const long right = std::min<long>(area[0] + area[2], p.x + p.w);
    const long bottom = std::min<long>(area[1] + area[3], p.y + p.h);
    if (right > left && bottom > top) {
      work = {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
              static_cast<int>(bottom - top)};
    }
  }
  layout.primaryWorkArea = twips(work);
  return layout;
}

}  // namespace irdesk::linux_backend
