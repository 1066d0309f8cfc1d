// launcher: with-xvfb
// Bringing a window to the front under a real window manager (Openbox, started by the test on its
// own display): the backend asks the manager (_NET_ACTIVE_WINDOW) rather than setting the focus
// itself, the manager raises and focuses the window, also one the user minimised, and real input
// then reaches it. After the manager has gone, the backend sets the focus itself again. The
// window in front is the one the manager calls active, with its title and its program.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "linux_test_support.h"
#include "platform/common/utf8.h"
#include "platform/os.h"
// Xlib's macros (None, Bool, Status) last: they would break GoogleTest's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

extern char** environ;

namespace irdesk {

void PrintTo(const ForegroundWindowInfo& info, std::ostream* os) {
  *os << "{window " << info.window << ", \"" << Utf8FromText(info.title) << "\", \"" << Utf8FromText(info.program)
      << "\"}";
}

namespace {

using testing::ScopedEnvironment;
using testing::TempFolder;

bool WaitFor(const std::function<bool()>& condition, int ms = 5000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class LinuxWindowManagerTest : public ::testing::Test {
 protected:
  ~LinuxWindowManagerTest() override {
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  void SetUp() override {
    ASSERT_NE(display_, nullptr) << "no display: run through scripts/with-xvfb";
    if (access("/usr/bin/openbox", X_OK) != 0)
      GTEST_SKIP() << "openbox is not installed (scripts/setup.sh installs it)";
    // Its files in the test's folder (HOME and the XDG folders), none in the user's.
    std::vector<std::string> args = {"/usr/bin/openbox", "--sm-disable"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The manager of an earlier test leaves its word on the root: only the new one's counts.
    XDeleteProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False));
    XSync(display_, False);
    ASSERT_EQ(posix_spawn(&manager_, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    ASSERT_TRUE(WaitFor([&] { return ManagerWindow() != 0; })) << "openbox did not start";
  }

  void TearDown() override { StopManager(); }

  void StopManager() {
    if (manager_ <= 0) return;
    kill(manager_, SIGTERM);
    waitpid(manager_, nullptr, 0);
    manager_ = -1;
  }

  Window ManagerWindow() {
    Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window found = 0;
    if (XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr && count == 1) {
      found = *reinterpret_cast<Window*>(data);
    }
    if (data != nullptr) XFree(data);
    return found;
  }

  // A window, once the manager has shown it. A manager that is still starting drops the requests
  // to show a window that come meanwhile: the request is made again until it is shown.
  Window MakeWindow(const std::string& title) {
    Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 10, 10, 200, 100, 0, 0, 0);
    XSelectInput(display_, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XStoreName(display_, window, title.c_str());
    EXPECT_TRUE(WaitFor([&] {
      XMapWindow(display_, window);
      XSync(display_, False);
      return WaitFor([&] { return Viewable(window); }, 200);
    })) << "openbox does not show "
        << title;
    return window;
  }

  void SetProperty(Window window, const char* name, Atom type, int format, const void* data, int count) {
    XChangeProperty(display_, window, XInternAtom(display_, name, False), type, format, PropModeReplace,
                    static_cast<const unsigned char*>(data), count);
    XSync(display_, False);
  }
  void SetPid(Window window, long pid) { SetProperty(window, "_NET_WM_PID", XA_CARDINAL, 32, &pid, 1); }
  void SetClass(Window window, const std::string& instanceAndClass) {
    SetProperty(window, "WM_CLASS", XA_STRING, 8, instanceAndClass.data(), static_cast<int>(instanceAndClass.size()));
  }

  bool Viewable(Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display_, window, &attributes) != 0 && attributes.map_state == IsViewable;
  }

  bool ParentIsRoot(Window window) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display_, window, &root, &parent, &children, &count) == 0) return false;
    if (children != nullptr) XFree(children);
    return parent == root;
  }

  Window Focus() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus;
  }

  int KeyPressesFor(Window window) {
    int presses = 0;
    XSync(display_, False);
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == KeyPress && event.xkey.window == window && !event.xkey.send_event) ++presses;
    }
    return presses;
  }

  TempFolder home_;
  ScopedEnvironment homeVariable_{"HOME", home_.path()};
  ScopedEnvironment configVariable_{"XDG_CONFIG_HOME", home_.path()};
  ScopedEnvironment cacheVariable_{"XDG_CACHE_HOME", home_.path()};
  Display* display_ = XOpenDisplay(nullptr);
  pid_t manager_ = -1;
};

TEST_F(LinuxWindowManagerTest, TheManagerBringsTheWindowToTheFrontAlsoFromMinimisedAndKeysReachIt) {
  Window tv = MakeWindow("TV");
  Window other = MakeWindow("Other");
  std::unique_ptr<OsServices> os = CreateNativeOs();

  ASSERT_TRUE(os->programs.BringWindowToFront(static_cast<Handle>(other)));
  EXPECT_EQ(Focus(), other);
  ASSERT_TRUE(os->programs.BringWindowToFront(static_cast<Handle>(tv)));
  EXPECT_EQ(Focus(), tv);
  ASSERT_TRUE(os->programs.SendKeyInput({{'T', true}, {'T', false}}));
  EXPECT_TRUE(WaitFor([&] { return KeyPressesFor(tv) == 1; }, 2000));

  // Minimised by the user (the manager unmaps it): the manager shows it again.
  XIconifyWindow(display_, tv, DefaultScreen(display_));
  XSync(display_, False);
  ASSERT_TRUE(WaitFor([&] { return !Viewable(tv); })) << "openbox did not minimise the window";
  ASSERT_TRUE(os->programs.BringWindowToFront(static_cast<Handle>(tv)));
  EXPECT_TRUE(Viewable(tv));
  EXPECT_EQ(Focus(), tv);

  // The manager goes, leaving its word on the root: the backend finds out and does it itself.
  StopManager();
  // Once the server has taken the manager's leave, the windows are the root's own again.
  ASSERT_TRUE(WaitFor([&] { return ParentIsRoot(tv) && ParentIsRoot(other) && Viewable(tv) && Viewable(other); }));
  ASSERT_TRUE(os->programs.BringWindowToFront(static_cast<Handle>(other)));
  EXPECT_EQ(Focus(), other);
  ASSERT_TRUE(os->programs.BringWindowToFront(static_cast<Handle>(tv)));
  EXPECT_EQ(Focus(), tv);
}

TEST_F(LinuxWindowManagerTest, TheForegroundWindowIsTheOneTheManagerActivatedWithItsTitleAndProgram) {
  // A process of another program, which one window names as its own.
  std::string sleep = "/bin/sleep", seconds = "60";
  char* sleepArgs[] = {sleep.data(), seconds.data(), nullptr};
  pid_t sleeper = -1;
  ASSERT_EQ(posix_spawn(&sleeper, sleepArgs[0], nullptr, nullptr, sleepArgs, environ), 0);
  ASSERT_TRUE(WaitFor([&] { return testing::ExecutableName(sleeper) == "sleep"; })) << "sleep did not start";

  // Ours, titled in both ways: the UTF-8 title counts.
  Window own = MakeWindow("Tele");
  const std::string utf8Title = "T\xc3\xa9l\xc3\xa9 \xe2\x80\x93 \xe4\xb8\xad\xe6\x96\x87";  // "Télé – 中文"
  SetProperty(own, "_NET_WM_NAME", XInternAtom(display_, "UTF8_STRING", False), 8, utf8Title.data(),
              static_cast<int>(utf8Title.size()));
  SetPid(own, getpid());
  // The process's program counts before the class.
  Window other = MakeWindow("Caf\xe9");  // Latin-1
  SetPid(other, sleeper);
  SetClass(other, std::string("mpv\0mpv\0", 8));
  // A process that is not there (beyond any pid_max): the class's instance name.
  Window classed = MakeWindow("Player");
  SetPid(classed, 0x7ffffff0);
  SetClass(classed, std::string("vlc\0Vlc\0", 8));
  Window anonymous = MakeWindow("");
  std::unique_ptr<OsServices> os = CreateNativeOs();

  const struct {
    Window window;
    ForegroundWindowInfo expected;
  } rows[] = {
      {own, {static_cast<Handle>(own), u"T\u00e9l\u00e9 \u2013 \u4e2d\u6587", u"linux_window_manager"}},
      {other, {static_cast<Handle>(other), u"Caf\u00e9", u"sleep"}},
      {classed, {static_cast<Handle>(classed), u"Player", u"vlc"}},
      {anonymous, {static_cast<Handle>(anonymous), u"", u""}},
      {own, {static_cast<Handle>(own), u"T\u00e9l\u00e9 \u2013 \u4e2d\u6587", u"linux_window_manager"}},
  };
  for (const auto& row : rows) {
    ASSERT_TRUE(os->programs.BringWindowToFront(static_cast<Handle>(row.window)));
    EXPECT_EQ(os->programs.ForegroundWindow(), row.expected);
  }
  // The handle is the one the lookup by title gives, to post to.
  EXPECT_EQ(os->programs.FindWindowA("Player"), rows[2].expected.window);
  // Renamed while it stays in front.
  SetProperty(own, "_NET_WM_NAME", XInternAtom(display_, "UTF8_STRING", False), 8, "TV 2", 4);
  EXPECT_EQ(os->programs.ForegroundWindow(),
            (ForegroundWindowInfo{static_cast<Handle>(own), u"TV 2", u"linux_window_manager"}));

  // The manager goes, leaving its word on the root (the active window too): the window with the
  // focus counts.
  StopManager();
  ASSERT_TRUE(WaitFor([&] { return ParentIsRoot(other) && Viewable(other); }));
  ASSERT_TRUE(os->programs.BringWindowToFront(static_cast<Handle>(other)));
  EXPECT_EQ(os->programs.ForegroundWindow(), rows[1].expected);
  kill(sleeper, SIGTERM);
  waitpid(sleeper, nullptr, 0);
  XSetInputFocus(display_, PointerRoot, RevertToPointerRoot, CurrentTime);
  XSync(display_, False);
  EXPECT_EQ(os->programs.ForegroundWindow(), ForegroundWindowInfo{}) << "the focus on no window";
}

}  // namespace
}  // namespace irdesk
