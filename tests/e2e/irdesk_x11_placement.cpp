// The real irdesk on Linux under a window manager that frames its window (openbox, on an Xvfb of
// the test's own): the placement in Settings.ini is the outer rectangle, frame included, so that a
// start and a close without a move leave it as it was; a window closed maximised or minimised
// keeps its normal rectangle; and a rectangle on a monitor that has gone comes back onto the
// primary monitor's work area.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/linux_irdesk_fixture.h"
#include "tests/e2e/process.h"
#include "tests/e2e/x11_client.h"
#include "tests/e2e/x11_server.h"
#include "tests/e2e/x11_window_manager.h"
#include "tests/support/file_bytes.h"
// Xlib's macros last.
#include <X11/extensions/Xrandr.h>

namespace irdesk::e2e {
namespace {

using test_support::FileBytes;

struct Extents {
  long left = 0, right = 0, top = 0, bottom = 0;
};

// The [Settings] section with a placement in pixels (15 twips each at the test's 96 dpi), among
// lines the program must leave as they are.
std::string SettingsWith(const Rect& placement) {
  return "; the living-room PC\r\n"
         "[Settings]\r\n"
         "Left=" +
         std::to_string(placement.x * 15) +
         "\r\n"
         "Top=" +
         std::to_string(placement.y * 15) +
         "\r\n"
         "Width=" +
         std::to_string(placement.width * 15) +
         "\r\n"
         "Height=" +
         std::to_string(placement.height * 15) +
         "\r\n"
         "Theme=dark\r\n"
         "[COM]\r\n"
         "Baud=4800\r\n";
}

class IrdeskPlacementTest : public LinuxIrdeskTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LinuxIrdeskTest::SetUp());
    if (!WindowManager::Installed()) GTEST_SKIP() << kWindowManagerProgram << " is missing (scripts/setup.sh)";
  }

  // A new X server of `monitors` 1280 x 1024 monitors side by side (RandR monitors on one screen,
  // the first the primary) with the window manager on it; the one before, if any, goes first.
  void StartDesktop(int monitors = 1) {
    observer_.reset();
    manager_.reset();
    xvfb_.reset();
    xvfb_ =
        std::make_unique<Xvfb>(folder_.path(), std::vector<std::string>{std::to_string(1280 * monitors) + "x1024x24"});
    ASSERT_TRUE(xvfb_->started()) << xvfb_->error();
    observer_ = std::make_unique<Observer>(*xvfb_);
    ASSERT_TRUE(observer_->connected());
    if (monitors > 1) {
      ASSERT_NO_FATAL_FAILURE(SplitIntoMonitors(monitors));
    }
    manager_ = std::make_unique<WindowManager>(*xvfb_, folder_.path());
    ASSERT_TRUE(manager_->started()) << manager_->error();
  }

  // What a second monitor plugged in next to the first gives: the screen, which is as wide as
  // both, shows two monitors (the first holds the server's one output).
  void SplitIntoMonitors(int count) {
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    ASSERT_TRUE(XRRQueryExtension(display(), &eventBase, &errorBase) && XRRQueryVersion(display(), &major, &minor) &&
                (major > 1 || minor >= 5))
        << "the X server has no RandR 1.5";
    XRRScreenResources* resources = XRRGetScreenResources(display(), Root());
    ASSERT_NE(resources, nullptr);
    ASSERT_GE(resources->noutput, 1);
    for (int i = 0; i < count; ++i) {
      XRRMonitorInfo* monitor = XRRAllocateMonitor(display(), i == 0 ? 1 : 0);
      const std::string name = "irdesk-test-" + std::to_string(i);
      monitor->name = XInternAtom(display(), name.c_str(), False);
      monitor->primary = i == 0;
      monitor->x = 1280 * i;
      monitor->width = 1280;
      monitor->height = 1024;
      monitor->mwidth = 338;  // 96 dpi
      monitor->mheight = 270;
      if (i == 0) monitor->outputs[0] = resources->outputs[0];
      XRRSetMonitor(display(), Root(), monitor);
      XFree(monitor);
    }
    XRRFreeScreenResources(resources);
    int listed = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display(), Root(), True, &listed);
    if (monitors != nullptr) XRRFreeMonitors(monitors);
    ASSERT_EQ(listed, count);
  }

  Display* display() const { return observer_->display(); }
  Window Root() const { return DefaultRootWindow(display()); }

  std::unique_ptr<Process> StartIrdesk() {
    return LinuxIrdeskTest::StartIrdesk({{"DISPLAY", xvfb_->display()}, {"XAUTHORITY", xvfb_->authority()}});
  }

  std::vector<long> Longs(Window window, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display(), window, XInternAtom(display(), name, False), 0, 1024, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
      values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
    }
    if (data != nullptr) XFree(data);
    return values;
  }

  std::optional<Extents> FrameExtents(Window client) {
    std::vector<long> values = Longs(client, "_NET_FRAME_EXTENTS");
    if (values.size() != 4) return std::nullopt;
    return Extents{values[0], values[1], values[2], values[3]};
  }

  // irdesk's window once the window manager has framed it.
  Window Framed(Process& irdesk) {
    Window window = observer_->WindowOf(irdesk.pid());
    EXPECT_NE(window, 0u) << "irdesk shows no window; its errors: " << irdesk.Stderr();
    if (window == 0) return 0;
    EXPECT_TRUE(WaitUntil([&] { return FrameExtents(window).has_value(); }, 5000ms)) << "the window has no frame";
    return window;
  }

  // The window's outer rectangle, frame included: the window manager's frame window that holds it.
  std::optional<Rect> Outer(Window client) {
    Window window = client;
    for (;;) {
      Window root = 0, parent = 0;
      Window* children = nullptr;
      unsigned int count = 0;
      if (XQueryTree(display(), window, &root, &parent, &children, &count) == 0) return std::nullopt;
      if (children != nullptr) XFree(children);
      if (parent == root) break;
      window = parent;
    }
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display(), window, &attributes) == 0) return std::nullopt;
    return Rect{attributes.x, attributes.y, attributes.width + 2 * attributes.border_width,
                attributes.height + 2 * attributes.border_width};
  }

  // Waits (up to 3 s) for the outer rectangle to be `expected`, and gives the one it has.
  std::optional<Rect> OuterOnceSettled(Window client, const Rect& expected) {
    WaitUntil([&] { return Outer(client) == expected; }, 3000ms);
    return Outer(client);
  }

  // What a user's dragging and sizing of the frame makes: the client placed inside the frame.
  void UserPlaces(Window client, const Rect& outer) {
    std::optional<Extents> e = FrameExtents(client);
    ASSERT_TRUE(e);
    observer_->MoveResize(client, {outer.x + static_cast<int>(e->left), outer.y + static_cast<int>(e->top),
                                   outer.width - static_cast<int>(e->left + e->right),
                                   outer.height - static_cast<int>(e->top + e->bottom)});
  }

  // A request to the window manager, as its title bar buttons make it.
  void AskWindowManager(Window client, const char* message, std::vector<long> data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = client;
    event.xclient.message_type = XInternAtom(display(), message, False);
    event.xclient.format = 32;
    for (size_t i = 0; i < data.size() && i < 5; ++i) event.xclient.data.l[i] = data[i];
    XSendEvent(display(), Root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display(), False);
  }
  void Maximise(Window client) {
    AskWindowManager(client, "_NET_WM_STATE",
                     {1, static_cast<long>(XInternAtom(display(), "_NET_WM_STATE_MAXIMIZED_VERT", False)),
                      static_cast<long>(XInternAtom(display(), "_NET_WM_STATE_MAXIMIZED_HORZ", False)), 1});
  }
  void Minimise(Window client) { AskWindowManager(client, "WM_CHANGE_STATE", {IconicState}); }
  bool IsMaximised(Window client) {
    std::vector<long> state = Longs(client, "_NET_WM_STATE");
    auto has = [&](const char* name) {
      return std::find(state.begin(), state.end(), static_cast<long>(XInternAtom(display(), name, False))) !=
             state.end();
    };
    return has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ");
  }
  bool IsMinimised(Window client) {
    std::vector<long> state = Longs(client, "WM_STATE");
    return !state.empty() && state[0] == IconicState;
  }

  // A panel along the top edge that keeps `height` pixels of the screen from other windows (the
  // window manager takes it off the work area).
  Window MakeTopPanel(int height) {
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0x303030;
    Window panel = XCreateWindow(display(), Root(), 0, 0, 1280, static_cast<unsigned>(height), 0, CopyFromParent,
                                 InputOutput, CopyFromParent, CWBackPixel, &attributes);
    long type = static_cast<long>(XInternAtom(display(), "_NET_WM_WINDOW_TYPE_DOCK", False));
    XChangeProperty(display(), panel, XInternAtom(display(), "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&type), 1);
    long strut[12] = {0, 0, height, 0, 0, 0, 0, 0, 0, 1279, 0, 0};
    XChangeProperty(display(), panel, XInternAtom(display(), "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(strut), 12);
    XChangeProperty(display(), panel, XInternAtom(display(), "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(strut), 4);
    XMapWindow(display(), panel);
    XSync(display(), False);
    return panel;
  }

  void Close(Process& irdesk, Window window) {
    observer_->RequestClose(window);
    EXPECT_EQ(irdesk.Wait(5000ms), 0) << irdesk.Stderr();
  }

  std::unique_ptr<Xvfb> xvfb_;
  std::unique_ptr<WindowManager> manager_;
  std::unique_ptr<Observer> observer_;
};

TEST_F(IrdeskPlacementTest, StartsAndClosesWithoutAMoveKeepTheStoredOuterRectangle) {
  ASSERT_NO_FATAL_FAILURE(StartDesktop());
  const Rect stored{50, 100, 400, 500};
  const std::string settings = SettingsWith(stored);
  WriteSettings(settings);
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("start " + std::to_string(run));
    auto irdesk = StartIrdesk();
    Window window = Framed(*irdesk);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(OuterOnceSettled(window, stored), stored) << "the frame is part of the stored size";
    std::optional<Extents> frame = FrameExtents(window);
    ASSERT_TRUE(frame);
    EXPECT_GT(frame->top, 0) << "the window manager draws a title bar";
    std::optional<Rect> client = observer_->Geometry(window);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->width, stored.width - frame->left - frame->right);
    EXPECT_EQ(client->height, stored.height - frame->top - frame->bottom);
    Close(*irdesk, window);
    EXPECT_EQ(FileBytes(Settings()), settings) << "nothing moved: nothing changes";
  }
}

TEST_F(IrdeskPlacementTest, AWindowClosedMaximisedOrMinimisedKeepsItsNormalRectangle) {
  struct Case {
    const char* state;
    std::function<void(Window)> enter;
    std::function<bool(Window)> entered;
  };
  const Case cases[] = {{"maximised", [this](Window w) { Maximise(w); }, [this](Window w) { return IsMaximised(w); }},
                        {"minimised", [this](Window w) { Minimise(w); }, [this](Window w) { return IsMinimised(w); }}};
  const Rect moved{120, 80, 300, 420};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    ASSERT_NO_FATAL_FAILURE(StartDesktop());
    WriteSettings(SettingsWith({50, 100, 400, 500}));
    auto irdesk = StartIrdesk();
    Window window = Framed(*irdesk);
    ASSERT_NE(window, 0u);
    ASSERT_EQ(OuterOnceSettled(window, {50, 100, 400, 500}), (Rect{50, 100, 400, 500}));
    // Once irdesk has handled its window's showing, the user moves the window and changes its
    // state soon after, before irdesk has handled the move (it is stopped meanwhile): the move is
    // not lost for that.
    ASSERT_TRUE(observer_->RedrawsOnExpose(window, 5000ms)) << "irdesk does not draw its window";
    ASSERT_EQ(kill(irdesk->pid(), SIGSTOP), 0);
    ASSERT_NO_FATAL_FAILURE(UserPlaces(window, moved));
    const bool placed = OuterOnceSettled(window, moved) == moved;
    c.enter(window);
    const bool entered = WaitUntil([&] { return c.entered(window); }, 3000ms);
    ASSERT_EQ(kill(irdesk->pid(), SIGCONT), 0);
    ASSERT_TRUE(placed) << "the window manager did not move the window";
    ASSERT_TRUE(entered) << "the window manager did not change the window's state";
    Close(*irdesk, window);
    EXPECT_EQ(FileBytes(Settings()), SettingsWith(moved)) << "the rectangle the window comes back to";

    auto again = StartIrdesk();
    window = Framed(*again);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(OuterOnceSettled(window, moved), moved) << "the next start opens in the normal state";
    EXPECT_FALSE(IsMaximised(window));
    Close(*again, window);
  }
}

TEST_F(IrdeskPlacementTest, AWindowOnAMonitorThatIsGoneComesBackOntoThePrimaryWorkArea) {
  // Left on the second of two monitors side by side: there it opens, and there it stays.
  const Rect onSecond{1500, 0, 400, 500};
  WriteSettings(SettingsWith(onSecond));
  ASSERT_NO_FATAL_FAILURE(StartDesktop(2));
  auto irdesk = StartIrdesk();
  Window window = Framed(*irdesk);
  ASSERT_NE(window, 0u);
  EXPECT_EQ(OuterOnceSettled(window, onSecond), onSecond);
  Close(*irdesk, window);
  EXPECT_EQ(FileBytes(Settings()), SettingsWith(onSecond));

  // The second monitor is gone, and a panel holds the top 40 pixels of the first: the window comes
  // to the nearest place of the work area, its size kept.
  ASSERT_NO_FATAL_FAILURE(StartDesktop(1));
  MakeTopPanel(40);
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::vector<long> area = Longs(Root(), "_NET_WORKAREA");
        return area.size() >= 4 && area[1] == 40;
      },
      3000ms))
      << "the window manager did not take the panel off the work area";
  const Rect back{1280 - 400, 40, 400, 500};
  irdesk = StartIrdesk();
  window = Framed(*irdesk);
  ASSERT_NE(window, 0u);
  EXPECT_EQ(OuterOnceSettled(window, back), back);
  Close(*irdesk, window);
  EXPECT_EQ(FileBytes(Settings()), SettingsWith(back));
}

}  // namespace
}  // namespace irdesk::e2e
