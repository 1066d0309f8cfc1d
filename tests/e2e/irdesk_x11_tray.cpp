// The real irdesk with [Desktop] Tray=1 under the test's own Xvfb, with trayer (Debian's stand-alone
// system tray) as the notification area: the icon docks into trayer's panel, the user's clicks on
// it (real pointer and key events, XTest) show and hide the window and open its menu, whose Exit
// ends irdesk; a hidden start, a second start, and a tray that is killed and started again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "tests/e2e/x11_irdesk_fixture.h"
#include "tests/e2e/x11_window_manager.h"
#include "tests/support/file_bytes.h"

// After the tests' headers: X's macros (None) would otherwise meet the test library's names.
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace irdesk::e2e {
namespace {

constexpr char kTrayer[] = "/usr/bin/trayer";
constexpr char kTraySettings[] = "[Desktop]\r\nTray=1\r\nStartHidden=1\r\nCloseToTray=1\r\n";

class IrdeskX11TrayTest : public X11IrdeskTest {
 protected:
  void SetUp() override {
    if (access(kTrayer, X_OK) != 0) GTEST_SKIP() << "trayer is not installed (scripts/setup.sh)";
    ASSERT_NO_FATAL_FAILURE(X11IrdeskTest::SetUp());
    connection_ = std::make_unique<XConnection>(*xvfb_);
    ASSERT_TRUE(connection_->connected());
  }

  Display* display() const { return connection_->display(); }
  Window root() const { return connection_->root(); }

  std::unique_ptr<Process> StartIrdesk() {
    return LinuxIrdeskTest::StartIrdesk({{"DISPLAY", xvfb_->display()}, {"XAUTHORITY", xvfb_->authority()}});
  }

  // trayer as a panel at the top right of the screen, once it owns the screen's tray selection.
  void StartTrayer() {
    const std::string home = folder_.path() + "/trayer-home";
    mkdir(home.c_str(), 0700);
    trayer_ =
        std::make_unique<Process>(std::vector<std::string>{kTrayer, "--edge", "top", "--align", "right", "--widthtype",
                                                           "pixel", "--width", "120", "--height", "24"},
                                  std::map<std::string, std::string>{{"DISPLAY", xvfb_->display()},
                                                                     {"XAUTHORITY", xvfb_->authority()},
                                                                     {"HOME", home},
                                                                     {"DBUS_SESSION_BUS_ADDRESS", ""}});
    const Atom selection = connection_->Intern("_NET_SYSTEM_TRAY_S0");
    ASSERT_TRUE(WaitUntil([&] { return XGetSelectionOwner(display(), selection) != 0; }, 10000ms))
        << "trayer did not start: " << trayer_->Stderr();
  }

  // The icon's window: the one of class "irdesk" that carries _XEMBED_INFO, anywhere in the tree.
  Window FindIcon() {
    const Atom info = connection_->Intern("_XEMBED_INFO");
    std::vector<Window> todo = {root()};
    while (!todo.empty()) {
      const Window window = todo.back();
      todo.pop_back();
      XClassHint hint{};
      if (XGetClassHint(display(), window, &hint) != 0) {
        const bool ours = hint.res_name != nullptr && std::strcmp(hint.res_name, "irdesk") == 0;
        XFree(hint.res_name);
        XFree(hint.res_class);
        if (ours && HasProperty(window, info)) return window;
      }
      Window rootReturn = 0, parent = 0, *children = nullptr;
      unsigned int count = 0;
      if (XQueryTree(display(), window, &rootReturn, &parent, &children, &count) != 0 && children != nullptr) {
        todo.insert(todo.end(), children, children + count);
        XFree(children);
      }
    }
    return 0;
  }

  bool HasProperty(Window window, Atom property) {
    int count = 0;
    Atom* atoms = XListProperties(display(), window, &count);
    const bool has = atoms != nullptr && std::find(atoms, atoms + count, property) != atoms + count;
    if (atoms != nullptr) XFree(atoms);
    return has;
  }

  // The top-level window that holds window (the root's child), or 0 when it has gone.
  Window TopLevelOf(Window window) {
    for (;;) {
      Window rootReturn = 0, parent = 0, *children = nullptr;
      unsigned int count = 0;
      if (XQueryTree(display(), window, &rootReturn, &parent, &children, &count) == 0) return 0;
      if (children != nullptr) XFree(children);
      if (parent == root()) return window;
      window = parent;
    }
  }

  // The icon, once it is shown inside a window of trayer's (of class "trayer").
  Window DockedIcon(std::chrono::milliseconds limit = 5000ms) {
    Window icon = 0;
    WaitUntil(
        [&] {
          icon = FindIcon();
          if (icon == 0 || !observer_->Viewable(icon)) return false;
          const Window top = TopLevelOf(icon);
          XClassHint hint{};
          if (top == icon || XGetClassHint(display(), top, &hint) == 0) return false;
          const bool trayers = hint.res_name != nullptr && std::strcmp(hint.res_name, "panel") == 0 &&
                               hint.res_class != nullptr && std::strcmp(hint.res_class, "trayer") == 0;
          XFree(hint.res_name);
          XFree(hint.res_class);
          return trayers;
        },
        limit);
    return icon != 0 && observer_->Viewable(icon) && TopLevelOf(icon) != icon ? icon : 0;
  }

  // The pointer onto the middle of window, then a press and release of button, as a user clicks.
  void Click(Window window, unsigned button) {
    MovePointerOnto(window);
    XTestFakeButtonEvent(display(), button, True, 0);
    XTestFakeButtonEvent(display(), button, False, 0);
    XSync(display(), False);
  }
  void MovePointerOnto(Window window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display(), window, &attributes);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display(), window, root(), attributes.width / 2, attributes.height / 2, &x, &y, &child);
    XTestFakeMotionEvent(display(), -1, x, y, 0);
    XSync(display(), False);
  }
  void PressKey(KeySym key) {
    const KeyCode code = XKeysymToKeycode(display(), key);
    XTestFakeKeyEvent(display(), code, True, 0);
    XTestFakeKeyEvent(display(), code, False, 0);
    XSync(display(), False);
  }

  // The mapped override-redirect windows on the root (menus, tooltips), big enough to show
  // something: the toolkit's menu also maps a 1 x 1 window out of sight.
  std::set<Window> Popups() {
    std::set<Window> popups;
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display(), root(), &rootReturn, &parent, &children, &count) == 0) return popups;
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display(), children[i], &attributes) != 0 && attributes.override_redirect &&
          attributes.map_state == IsViewable && attributes.width > 4 && attributes.height > 4) {
        popups.insert(children[i]);
      }
    }
    if (children != nullptr) XFree(children);
    return popups;
  }
  // A popup that was not there before, waiting for it.
  Window NewPopup(const std::set<Window>& before) {
    Window found = 0;
    WaitUntil(
        [&] {
          for (Window window : Popups()) {
            if (before.count(window) == 0) found = window;
          }
          return found != 0;
        },
        5000ms);
    return found;
  }

  void Screenshot(Window window, const std::string& name) {
    const Image image = observer_->Capture(window);
    ASSERT_GT(image.width, 0) << name;
    EXPECT_TRUE(SavePng(image, std::string(IRDESK_E2E_OUTPUT_DIR) + "/" + name));
  }

  std::unique_ptr<XConnection> connection_;
  std::unique_ptr<Process> trayer_;
};

TEST_F(IrdeskX11TrayTest, TheIconDocksItsClicksShowAndHideTheWindowAndItsMenusExitEndsIrdesk) {
  WriteSettings(kTraySettings);
  auto irsim = StartIrsim("wait 15000\n");
  ASSERT_NO_FATAL_FAILURE(StartTrayer());
  auto irdesk = StartIrdesk();
  const Window icon = DockedIcon();
  ASSERT_NE(icon, 0u) << "the icon did not dock in trayer; irdesk's errors: " << irdesk->Stderr();
  EXPECT_EQ(observer_->WindowOf(irdesk->pid(), 500ms), 0u) << "StartHidden shows no window";
  EXPECT_TRUE(WaitUntil([&] { return observer_->Text(icon, "WM_NAME") == "irdesk - receiver found"; }, 5000ms))
      << observer_->Text(icon, "WM_NAME").value_or("no name");
  EXPECT_EQ(observer_->Text(icon, "_NET_WM_NAME"), "irdesk - receiver found");
  ASSERT_NO_FATAL_FAILURE(Screenshot(TopLevelOf(icon), "irdesk_x11_tray.png"));
  // The picture is drawn: the program's icon has dark and red parts, the panel has neither.
  const Image drawn = observer_->Capture(icon);
  ASSERT_GT(drawn.width, 0);
  int dark = 0;
  for (int y = 0; y < drawn.height; ++y) {
    for (int x = 0; x < drawn.width; ++x) {
      const uint32_t pixel = drawn.Pixel(x, y);
      if (((pixel >> 16) & 0xFF) < 0x60 && ((pixel >> 8) & 0xFF) < 0x60 && (pixel & 0xFF) < 0x60) ++dark;
    }
  }
  EXPECT_GT(dark, drawn.width * drawn.height / 10) << "the icon's picture is not drawn";

  // The tooltip, while the pointer rests on the icon.
  std::set<Window> before = Popups();
  MovePointerOnto(icon);
  const Window tip = NewPopup(before);
  EXPECT_NE(tip, 0u) << "no tooltip";
  if (tip != 0) {
    ASSERT_NO_FATAL_FAILURE(Screenshot(tip, "irdesk_x11_tray_tip.png"));
  }

  // A second start shows the window that was never shown yet; a click on the icon hides it.
  auto early = StartIrdesk();
  EXPECT_EQ(early->Wait(10000ms), 0) << early->Stderr();
  ASSERT_NE(observer_->WindowOf(irdesk->pid()), 0u) << "a second start shows the window of a hidden start";
  Click(icon, Button1);
  ASSERT_TRUE(WaitUntil([&] { return observer_->WindowOf(irdesk->pid(), 0ms) == 0; }, 5000ms));

  // A left click shows the window, the next one hides it.
  Click(icon, Button1);
  Window window = observer_->WindowOf(irdesk->pid());
  ASSERT_NE(window, 0u) << "a click on the icon shows the window";
  EXPECT_FALSE(Popups().count(tip) != 0 && tip != 0) << "the tooltip goes at a click";
  const Rect placed{100, 120, 420, 600};
  observer_->MoveResize(window, placed);
  ASSERT_TRUE(WaitUntil([&] { return observer_->Geometry(window) == placed; }, 5000ms));
  usleep(200 * 1000);  // the program takes in the move
  Click(icon, Button1);
  EXPECT_TRUE(WaitUntil([&] { return observer_->WindowOf(irdesk->pid(), 0ms) == 0; }, 5000ms))
      << "a second click hides the window";

  // Shown again where it was, the close button hides it and irdesk runs on.
  Click(icon, Button1);
  window = observer_->WindowOf(irdesk->pid());
  ASSERT_NE(window, 0u);
  EXPECT_TRUE(WaitUntil([&] { return observer_->Geometry(window) == placed; }, 5000ms))
      << "shown again at " << observer_->Geometry(window).value_or(Rect{});
  observer_->RequestClose(window);
  EXPECT_TRUE(WaitUntil([&] { return observer_->WindowOf(irdesk->pid(), 0ms) == 0; }, 5000ms))
      << "CloseToTray: the close hides the window";
  EXPECT_EQ(irdesk->Wait(300ms), std::nullopt) << "and irdesk runs on";

  // A second start shows the hidden window of the first and ends.
  auto second = StartIrdesk();
  EXPECT_EQ(second->Wait(10000ms), 0) << second->Stderr();
  window = observer_->WindowOf(irdesk->pid());
  EXPECT_NE(window, 0u) << "a second start shows the hidden window";
  Click(icon, Button1);
  ASSERT_TRUE(WaitUntil([&] { return observer_->WindowOf(irdesk->pid(), 0ms) == 0; }, 5000ms));

  // The right click opens the menu with the window menu's items; Exit by its access key ends irdesk.
  before = Popups();
  Click(icon, Button3);
  const Window menu = NewPopup(before);
  ASSERT_NE(menu, 0u) << "no menu opened";
  usleep(200 * 1000);  // drawn
  ASSERT_NO_FATAL_FAILURE(Screenshot(menu, "irdesk_x11_tray_menu.png"));
  PressKey(XK_x);
  EXPECT_EQ(irdesk->Wait(10000ms), 0) << "Exit in the icon's menu ends irdesk: " << irdesk->Stderr();
  EXPECT_FALSE(observer_->Exists(icon)) << "the icon goes with irdesk";
  // The placement written is the last one the window showed, although it ended hidden.
  EXPECT_EQ(test_support::FileBytes(Settings()),
            std::string(kTraySettings) + "[Settings]\r\nLeft=" + std::to_string(placed.x * 15) +
                "\r\nTop=" + std::to_string(placed.y * 15) + "\r\nHeight=" + std::to_string(placed.height * 15) +
                "\r\nWidth=" + std::to_string(placed.width * 15) + "\r\n");
}

// Without a tray the window shows as without the section; the icon docks in a tray that starts
// later, waits unseen while the tray is gone, and docks again in the next one.
TEST_F(IrdeskX11TrayTest, TheIconComesWithATrayThatStartsLaterAndBackAfterItsRestart) {
  WriteSettings(kTraySettings);
  auto irsim = StartIrsim("wait 15000\n");
  auto irdesk = StartIrdesk();
  const Window window = WindowOf(*irdesk);
  ASSERT_NE(window, 0u) << "without a tray the window shows";
  EXPECT_EQ(observer_->LogText(window),
            "[Desktop] Tray=1: no icon in the notification area (no system tray on the display yet): the window "
            "shows as without Tray.\n");

  ASSERT_NO_FATAL_FAILURE(StartTrayer());
  Window icon = DockedIcon();
  ASSERT_NE(icon, 0u) << "the icon did not dock in the tray that started later";
  EXPECT_EQ(observer_->Text(icon, "WM_NAME"), "irdesk - receiver found");
  // An icon that came later shows and hides the window as well.
  Click(icon, Button1);
  EXPECT_TRUE(WaitUntil([&] { return observer_->WindowOf(irdesk->pid(), 0ms) == 0; }, 5000ms));
  Click(icon, Button1);
  ASSERT_NE(observer_->WindowOf(irdesk->pid()), 0u);

  for (int restart = 0; restart < 2; ++restart) {
    SCOPED_TRACE(restart);
    trayer_.reset();  // killed
    EXPECT_TRUE(WaitUntil([&] { return FindIcon() != 0 && !observer_->Viewable(FindIcon()); }, 5000ms))
        << "the icon does not wait unseen";
    ASSERT_NO_FATAL_FAILURE(StartTrayer());
    icon = DockedIcon();
    EXPECT_NE(icon, 0u) << "the icon did not come back in the new tray";
  }
  const Window shown = observer_->WindowOf(irdesk->pid());
  ASSERT_NE(shown, 0u);
  // Without CloseToTray at the start (there was no icon then), the close ends irdesk.
  Close(*irdesk, shown);
}

// Under a window manager that frames the window (openbox), a hide and a show keep the placement,
// and the end writes the one the file gave.
TEST_F(IrdeskX11TrayTest, UnderAWindowManagerTheWindowComesBackWhereItWas) {
  if (!WindowManager::Installed()) GTEST_SKIP() << "openbox is not installed";
  WindowManager manager(*xvfb_, folder_.path());
  ASSERT_TRUE(manager.started()) << manager.error();
  const std::string settings =
      "[Desktop]\r\nTray=1\r\n[Settings]\r\nLeft=1500\r\nTop=1800\r\nHeight=9000\r\nWidth=6300\r\n";
  WriteSettings(settings);
  auto irsim = StartIrsim("wait 15000\n");
  ASSERT_NO_FATAL_FAILURE(StartTrayer());
  auto irdesk = StartIrdesk();
  const Window icon = DockedIcon();
  ASSERT_NE(icon, 0u) << irdesk->Stderr();
  Window window = WindowOf(*irdesk);
  ASSERT_NE(window, 0u);
  std::optional<Rect> shown;
  // The window manager's placement settles first.
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::optional<Rect> now = observer_->Geometry(window);
        const bool same = now && now == shown;
        shown = now;
        usleep(100 * 1000);
        return same;
      },
      5000ms));

  Click(icon, Button1);
  ASSERT_TRUE(WaitUntil([&] { return observer_->WindowOf(irdesk->pid(), 0ms) == 0; }, 5000ms));
  Click(icon, Button1);
  window = WindowOf(*irdesk);
  ASSERT_NE(window, 0u);
  EXPECT_TRUE(WaitUntil([&] { return observer_->Geometry(window) == shown; }, 5000ms))
      << "shown again at " << observer_->Geometry(window).value_or(Rect{}) << ", was at " << shown.value_or(Rect{});

  const std::set<Window> before = Popups();
  Click(icon, Button3);
  ASSERT_NE(NewPopup(before), 0u) << "no menu opened";
  PressKey(XK_x);
  EXPECT_EQ(irdesk->Wait(10000ms), 0) << irdesk->Stderr();
  EXPECT_EQ(test_support::FileBytes(Settings()), settings);
}

}  // namespace
}  // namespace irdesk::e2e
