// Window properties read over the toolkit's connection to the display (fl_display), and the
// errors of windows that may have gone.
#pragma once

#include <X11/Xlib.h>

#include <vector>

namespace irdesk::linux_backend {

// The 32-bit values (at most maxValues) of the window's property name of the given type; empty
// when it has none of that type.
std::vector<long> CardinalProperty(Window window, const char* name, Atom type, long maxValues = 64);

// Whether atoms holds the atom of that name.
bool ContainsAtom(const std::vector<long>& atoms, const char* name);

// Looks at windows that may have gone (a window manager's, left named on the root after it ended):
// their errors are expected and dropped instead of reported.
class QuietErrors {
 public:
  QuietErrors();
  ~QuietErrors();
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

 private:
  XErrorHandler previous_ = nullptr;
};

}  // namespace irdesk::linux_backend
