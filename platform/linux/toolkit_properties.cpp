/*
 * Reads window properties as lists of longs, looks for named atoms in such lists, and lets a scope
 * run with X errors dropped. All of it works on fl_display, which must be open.
 */
#include "platform/linux/toolkit_properties.h"

#include <FL/x.H>

#include <algorithm>

namespace irdesk::linux_backend {
namespace {

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

std::vector<long> CardinalProperty(Window window, const char* name, Atom type, long maxValues) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> values;
  if (XGetWindowProperty(fl_display, window, XInternAtom(fl_display, name, False), 0, maxValues, False, type, &actual,
                         &format, &count, &after, &data) == Success &&
      data != nullptr && format == 32) {
    // Xlib hands over format 32 data as an array of long, 8 bytes each on 64-bit Linux, hence no
    // int32_t here.
    const long* longs = reinterpret_cast<const long*>(data);
    values.assign(longs, longs + count);
  }
  if (data != nullptr) XFree(data);
  return values;
}

bool ContainsAtom(const std::vector<long>& atoms, const char* name) {
  return std::find(atoms.begin(), atoms.end(), static_cast<long>(XInternAtom(fl_display, name, False))) != atoms.end();
}

QuietErrors::QuietErrors() {
  // Errors of requests made earlier arrive now, while the previous handler still gets them.
  XSync(fl_display, False);
  previous_ = XSetErrorHandler(&IgnoreXError);
}

QuietErrors::~QuietErrors() {
  XSync(fl_display, False);  // every error of the requests made meanwhile arrives here
  XSetErrorHandler(previous_);
}

}  // namespace irdesk::linux_backend
