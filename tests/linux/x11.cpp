// launcher: with-xvfb
// The Linux backend on an X display of the test's own (Xvfb, 96 dpi, no window manager): finding
// other programs' windows by title and posting keys and clicks to them, checked by a test client
// titled "TV" that records what it receives; and the main window: caption, placement in twips,
// state, resize and close events, input waking the wait, and the modal message box.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "gtest/gtest.h"
#include "linux_test_support.h"
#include "platform/os.h"
#include "x11_test_client.h"
// Xlib's macros (None, Bool, Status) last: they would break GoogleTest's headers.
#include <FL/Fl.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace irdesk {
namespace {

using testing::FakeReceiver;
using testing::Report;
using testing::TestClient;

class LinuxX11Test : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(client_.display(), nullptr) << "no display: run through scripts/with-xvfb"; }
  // Pumps the backend's messages until done() or ms have passed.
  bool PumpUntil(const std::function<bool()>& done, int ms = 2000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      os_->kernel.MsgWaitForMultipleObjects(0, nullptr, false, 20, kReadWaitWakeMask);
      os_->kernel.ProcessMessages();
    }
    return true;
  }

  // Members are destroyed in reverse order, so the backend goes first and the test client's
  // connection is still open while it does.
  TestClient client_;
  std::unique_ptr<OsServices> os_ = CreateNativeOs();
};

TEST_F(LinuxX11Test, FindWindowTakesTheWholeTitleTopmostFirst) {
  EXPECT_EQ(os_->programs.FindWindowA("TV"), 0);
  Window lower = client_.MakeWindow("TV");
  Window upper = client_.MakeWindow("TV");
  client_.MakeWindow("TV ");
  Window utf8 = client_.MakeWindow("T\xc3\xa9l\xc3\xa9", true);
  Window latin1 = client_.MakeWindow("Caf\xe9");
  Window frame = client_.MakeWindow("");  // a window manager's frame holding the client
  Window inner = client_.MakeWindow("Framed", false, frame);

  EXPECT_EQ(os_->programs.FindWindowA("TV"), static_cast<Handle>(upper));
  EXPECT_EQ(os_->programs.FindWindowA("T\xe9l\xe9"), static_cast<Handle>(utf8)) << "Windows-1252 name, UTF-8 title";
  EXPECT_EQ(os_->programs.FindWindowA("Caf\xe9"), static_cast<Handle>(latin1)) << "Windows-1252 name, Latin-1 title";
  EXPECT_EQ(os_->programs.FindWindowA("Framed"), static_cast<Handle>(inner));
  EXPECT_EQ(os_->programs.FindWindowA("T"), 0);
  EXPECT_EQ(os_->programs.FindWindowA(nullptr), 0);
  XDestroyWindow(client_.display(), upper);
  XSync(client_.display(), False);
  EXPECT_EQ(os_->programs.FindWindowA("TV"), static_cast<Handle>(lower));

  // With a window manager's client list, that list is the one looked at.
  Window root = DefaultRootWindow(client_.display());
  long list[] = {static_cast<long>(lower), static_cast<long>(latin1)};
  XChangeProperty(client_.display(), root, XInternAtom(client_.display(), "_NET_CLIENT_LIST", False), XA_WINDOW, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(list), 2);
  XSync(client_.display(), False);
  EXPECT_EQ(os_->programs.FindWindowA("TV"), static_cast<Handle>(lower));
  EXPECT_EQ(os_->programs.FindWindowA("Framed"), 0) << "a window that the client list does not hold";
  XDeleteProperty(client_.display(), root, XInternAtom(client_.display(), "_NET_CLIENT_LIST", False));
  XSync(client_.display(), False);
}

// As FindWindowA on Windows: letter case does not count, in ASCII and beyond it, in UTF-8 and
// Latin-1 titles alike; the topmost window of any case wins.
TEST_F(LinuxX11Test, FindWindowIgnoresLetterCaseAsWindowsDoes) {
  Window tvUpper = client_.MakeWindow("TV");
  Window tv = client_.MakeWindow("tv");
  Window vlc = client_.MakeWindow("Vlc directx VIDEO", true);
  Window tele = client_.MakeWindow("t\xc3\xa9l\xc3\xa9 \xc5\xa1", true);  // UTF-8 "télé š"
  Window cafe = client_.MakeWindow("CAF\xc9");                            // Latin-1 "CAFÉ"
  client_.MakeWindow("\xe2\x84\xaa", true);                               // the Kelvin sign

  EXPECT_EQ(os_->programs.FindWindowA("TV"), static_cast<Handle>(tv)) << "the topmost of either case";
  EXPECT_EQ(os_->programs.FindWindowA("tV"), static_cast<Handle>(tv));
  EXPECT_EQ(os_->programs.FindWindowA("VLC DirectX video"), static_cast<Handle>(vlc));
  EXPECT_EQ(os_->programs.FindWindowA("T\xc9L\xc9 \x8a"), static_cast<Handle>(tele)) << "Windows-1252 name";
  EXPECT_EQ(os_->programs.FindWindowA("caf\xe9"), static_cast<Handle>(cafe));
  EXPECT_EQ(os_->programs.FindWindowA("k"), 0) << "a mapping that does not lead back, as Windows keeps it apart";
  EXPECT_EQ(os_->programs.FindWindowA("VLC DirectX video "), 0);
  XDestroyWindow(client_.display(), tv);
  XSync(client_.display(), False);
  EXPECT_EQ(os_->programs.FindWindowA("tv"), static_cast<Handle>(tvUpper));
}

// Every lookup must see the display as it is now, whatever earlier lookups have seen: each step
// changes the windows after a lookup of every title, then looks again. The window watch's lookup
// from what has arrived (of a backend of its own, which never asks the server anew) must come to
// the same answer as soon as the change's events are in.
TEST_F(LinuxX11Test, FindWindowSeesEveryChangeSinceTheLastLookup) {
  Display* d = client_.display();
  Window root = DefaultRootWindow(d);
  const Atom netWmName = XInternAtom(d, "_NET_WM_NAME", False), clientList = XInternAtom(d, "_NET_CLIENT_LIST", False);
  Window lower = 0, upper = 0, newest = 0, frame = 0, late = 0;
  struct Step {
    const char* what;
    std::function<void()> change;
    std::vector<std::pair<const char*, const Window*>> expected;  // title, window (null for none)
  };
  const std::vector<Step> steps = {
      {"two windows titled TV",
       [&] {
         lower = client_.MakeWindow("TV");
         upper = client_.MakeWindow("TV");
       },
       {{"TV", &upper}, {"Radio", nullptr}}},
      {"the upper one renamed", [&] { XStoreName(d, upper, "Radio"); }, {{"TV", &lower}, {"Radio", &upper}}},
      {"a newer one on top", [&] { newest = client_.MakeWindow("TV"); }, {{"TV", &newest}}},
      {"the lower one raised", [&] { XRaiseWindow(d, lower); }, {{"TV", &lower}}},
      {"a UTF-8 title over the old one",
       [&] {
         XChangeProperty(d, lower, netWmName, XInternAtom(d, "UTF8_STRING", False), 8, PropModeReplace,
                         reinterpret_cast<const unsigned char*>("T\xc3\xa9l\xc3\xa9"), 6);
       },
       {{"TV", &newest}, {"T\xe9l\xe9", &lower}}},
      {"the UTF-8 title removed",
       [&] { XDeleteProperty(d, lower, netWmName); },
       {{"TV", &lower}, {"T\xe9l\xe9", nullptr}}},
      {"a window put into a frame",
       [&] {
         frame = client_.MakeWindow("");
         XReparentWindow(d, upper, frame, 0, 0);
       },
       {{"Radio", &upper}}},
      {"the frame titled: its own title counts, not its client's",
       [&] { XStoreName(d, frame, "Frame"); },
       {{"Radio", nullptr}, {"Frame", &frame}}},
      {"the frame's title removed",
       [&] { XDeleteProperty(d, frame, XA_WM_NAME); },
       {{"Radio", &upper}, {"Frame", nullptr}}},
      {"a client made inside the frame", [&] { late = client_.MakeWindow("Late", false, frame); }, {{"Late", &late}}},
      {"the client renamed", [&] { XStoreName(d, late, "Later"); }, {{"Late", nullptr}, {"Later", &late}}},
      {"the frame destroyed with its clients",
       [&] { XDestroyWindow(d, frame); },
       {{"Radio", nullptr}, {"Later", nullptr}, {"TV", &lower}}},
      {"a client list of the window manager, which framed one of its clients",
       [&] {
         XReparentWindow(d, lower, client_.MakeWindow(""), 0, 0);
         long list[] = {static_cast<long>(newest), static_cast<long>(lower)};
         XChangeProperty(d, root, clientList, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(list),
                         2);
       },
       {{"TV", &newest}}},
      {"a listed window renamed", [&] { XStoreName(d, newest, "Old"); }, {{"TV", &lower}, {"Old", &newest}}},
      {"a listed window destroyed before the list is updated",
       [&] { XDestroyWindow(d, lower); },
       {{"TV", nullptr}, {"Old", &newest}}},
      {"the client list gone", [&] { XDeleteProperty(d, root, clientList); }, {{"Old", &newest}}},
  };
  std::unique_ptr<OsServices> watch = CreateNativeOs();
  for (const Step& step : steps) {
    for (const auto& [title, window] : step.expected) {  // whatever they gave before
      os_->programs.FindWindowA(title);
      watch->programs.FindWindowAsKnown(title);
    }
    step.change();
    XSync(d, False);
    for (const auto& [title, window] : step.expected) {
      const Handle expected = window != nullptr ? static_cast<Handle>(*window) : 0;
      EXPECT_EQ(os_->programs.FindWindowA(title), expected) << step.what << ": " << title;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      Handle known = watch->programs.FindWindowAsKnown(title);
      while (known != expected && std::chrono::steady_clock::now() < deadline) {
        usleep(1000);
        known = watch->programs.FindWindowAsKnown(title);
      }
      EXPECT_EQ(known, expected) << step.what << ", as known: " << title;
    }
  }
}

// The event loop reads the window watch's connection while it waits, and its quiet look stands for
// the watch's own: a change made while the loop sleeps is seen by the lookup straight after the
// wait, whatever was read before it.
TEST_F(LinuxX11Test, FindWindowAsKnownSeesWhatCameWhileTheLoopWaited) {
  Display* d = client_.display();
  Window window = 0;
  const struct {
    const char* what;
    std::function<void()> change;
    const char* title;
    const Window* expected;  // null for none
  } steps[] = {
      {"a window titled TV", [&] { window = client_.MakeWindow("TV"); }, "TV", &window},
      {"renamed", [&] { XStoreName(d, window, "Radio"); }, "Radio", &window},
      {"the old title", [] {}, "TV", nullptr},
      {"renamed back", [&] { XStoreName(d, window, "TV"); }, "TV", &window},
      {"destroyed", [&] { XDestroyWindow(d, window); }, "TV", nullptr},
  };
  EXPECT_EQ(os_->programs.FindWindowAsKnown("TV"), 0u);  // the watch's connection opened
  for (const auto& step : steps) {
    step.change();
    // The server sends the watch's events in the same flush as the reply that ends the sync.
    XSync(d, False);
    os_->kernel.MsgWaitForMultipleObjects(0, nullptr, false, 20, kReadWaitWakeMask);
    os_->kernel.ProcessMessages();
    const Handle expected = step.expected != nullptr ? static_cast<Handle>(*step.expected) : 0;
    EXPECT_EQ(os_->programs.FindWindowAsKnown(step.title), expected) << step.what;
  }
}

TEST_F(LinuxX11Test, PostedKeysArriveWithKeycodesAndTheControlState) {
  Window tv = client_.MakeWindow("TV");
  Handle target = os_->programs.FindWindowA("TV");
  ASSERT_EQ(target, static_cast<Handle>(tv));
  Display* d = client_.display();
  const KeyCode control = XKeysymToKeycode(d, XK_Control_L), t = XKeysymToKeycode(d, XK_t);
  const KeyCode up = XKeysymToKeycode(d, XK_Up), left = XKeysymToKeycode(d, XK_Left);

  // "Top": Ctrl down, T down, T up, Ctrl up; then "Up" and "Left".
  const std::pair<uint32_t, WParam> posts[] = {{kWmKeyDown, kVkControl}, {kWmKeyDown, 84},    {kWmKeyUp, 84},
                                               {kWmKeyUp, kVkControl},   {kWmKeyDown, kVkUp}, {kWmKeyUp, kVkUp},
                                               {kWmKeyDown, kVkLeft},    {kWmKeyUp, kVkLeft}};
  for (const auto& [message, key] : posts) EXPECT_NE(os_->programs.PostMessageA(target, message, key, 1), 0);
  struct Expected {
    int type;
    KeyCode keycode;
    unsigned int state;
  };
  const Expected expected[] = {{KeyPress, control, 0},
                               {KeyPress, t, ControlMask},
                               {KeyRelease, t, ControlMask},
                               {KeyRelease, control, ControlMask},
                               {KeyPress, up, 0},
                               {KeyRelease, up, 0},
                               {KeyPress, left, 0},
                               {KeyRelease, left, 0}};
  std::vector<XEvent> events = client_.EventsFor(tv);
  ASSERT_EQ(events.size(), std::size(expected));
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].type, expected[i].type) << i;
    EXPECT_EQ(events[i].xkey.keycode, expected[i].keycode) << i;
    EXPECT_EQ(events[i].xkey.state, expected[i].state) << i;
    EXPECT_TRUE(events[i].xkey.send_event) << i;
    EXPECT_NE(events[i].xkey.time, 0u) << i;
  }

  EXPECT_EQ(os_->programs.PostMessageA(target, kWmKeyDown, 0xE5, 1), 0) << "a key without a keysym";
  EXPECT_EQ(os_->programs.PostMessageA(target, 0x0010, 0, 0), 0) << "a message that is not translated";
  EXPECT_TRUE(client_.EventsFor(tv, 100).empty());
}

// Each post carries the server's time without asking the server for it at each post: never later
// than the server's clock (a program that used a time ahead of it in a request would be ignored),
// and moved on with it since the lookup, not the lookup's own.
TEST_F(LinuxX11Test, PostedKeysCarryTheServerTimeOfTheirPost) {
  Window tv = client_.MakeWindow("TV");
  Handle target = os_->programs.FindWindowA("TV");
  ASSERT_EQ(target, static_cast<Handle>(tv));
  std::vector<std::pair<Time, Time>> around;  // the server's time before and after each post
  for (int i = 0; i < 3; ++i) {
    usleep(30000);
    const Time before = client_.ServerTime();
    EXPECT_NE(os_->programs.PostMessageA(target, i % 2 == 0 ? kWmKeyDown : kWmKeyUp, kVkUp, 1), 0);
    around.emplace_back(before, client_.ServerTime());
  }
  std::vector<XEvent> events = client_.EventsFor(tv);
  ASSERT_EQ(events.size(), around.size());
  for (size_t i = 0; i < events.size(); ++i) {
    const Time time = events[i].xkey.time;
    EXPECT_LE(time, around[i].second) << i << ": ahead of the server";
    EXPECT_GE(time + 10, around[i].first) << i << ": the time of an earlier moment";
  }
}

// Xvfb's keyboard has no F13 to F24: posted, they are bound to a free keycode as real input binds
// them, and the window reads the key's own keysym.
TEST_F(LinuxX11Test, PostedKeysThatNoKeyGivesArriveWithTheirKeysym) {
  Window tv = client_.MakeWindow("TV");
  Handle target = os_->programs.FindWindowA("TV");
  ASSERT_EQ(target, static_cast<Handle>(tv));
  Display* d = client_.display();
  ASSERT_EQ(XKeysymToKeycode(d, XK_F13), 0) << "the test's keyboard gives F13 after all";
  const std::pair<WParam, KeySym> keys[] = {{0x70 + 12, XK_F13}, {0x70 + 23, XK_F24}, {0x70 + 12, XK_F13}};
  for (const auto& [key, keysym] : keys) {
    EXPECT_NE(os_->programs.PostMessageA(target, kWmKeyDown, key, 1), 0) << keysym;
    EXPECT_NE(os_->programs.PostMessageA(target, kWmKeyUp, key, 1), 0) << keysym;
  }
  std::vector<XEvent> events = client_.EventsFor(tv);
  ASSERT_EQ(events.size(), 2 * std::size(keys));
  XMappingEvent mapping{};  // this client reads the keyboard mapping anew, with the new binding
  mapping.type = MappingNotify;
  mapping.display = d;
  mapping.request = MappingKeyboard;
  XRefreshKeyboardMapping(&mapping);
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].type, i % 2 == 0 ? KeyPress : KeyRelease) << i;
    EXPECT_EQ(XLookupKeysym(&events[i].xkey, 0), keys[i / 2].second) << i;
  }
  EXPECT_EQ(events[0].xkey.keycode, events[4].xkey.keycode) << "a key is bound once";
}

TEST_F(LinuxX11Test, PostedDoubleClickIsTwoQuickClicksOfButtonOneAtThePoint) {
  Window target = client_.MakeWindow("OK target");
  EXPECT_NE(os_->programs.PostMessageA(static_cast<Handle>(target), kWmLButtonDblClk, 0, 0), 0);
  std::vector<XEvent> events = client_.EventsFor(target);
  ASSERT_EQ(events.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(events[i].type, i % 2 == 0 ? ButtonPress : ButtonRelease) << i;
    EXPECT_EQ(events[i].xbutton.button, static_cast<unsigned>(Button1)) << i;
    EXPECT_EQ(events[i].xbutton.x, 0) << i;
    EXPECT_EQ(events[i].xbutton.y, 0) << i;
    EXPECT_EQ(events[i].xbutton.x_root, 10) << i;  // the window's place on the screen
    EXPECT_EQ(events[i].xbutton.state & Button1Mask, i % 2 == 0 ? 0u : static_cast<unsigned>(Button1Mask)) << i;
    if (i > 0) {
      EXPECT_GE(events[i].xbutton.time, events[i - 1].xbutton.time) << i;
      EXPECT_LT(events[i].xbutton.time - events[0].xbutton.time, 200u) << "slower than a double click";
    }
  }
}

TEST_F(LinuxX11Test, PostToNoWindowOrAGoneOneDoesNothingAndSurvives) {
  EXPECT_NE(os_->programs.PostMessageA(0, kWmLButtonDblClk, 0, 0), 0) << "the thread's own queue, as on Windows";
  Window gone = client_.MakeWindow("TV");
  XDestroyWindow(client_.display(), gone);
  XSync(client_.display(), False);
  EXPECT_EQ(os_->programs.PostMessageA(static_cast<Handle>(gone), kWmKeyDown, kVkUp, 1), 0);
  EXPECT_EQ(os_->programs.FindWindowA("TV"), 0);
}

// A window found by title is posted to without a round trip: its place on the screen is kept
// until it moves, and its end counts once read. Each press finds the window first, as the
// actions do, which reads what the server has sent.
TEST_F(LinuxX11Test, PostsToAFoundWindowFollowItsMovesAndItsEnd) {
  Window tv = client_.MakeWindow("TV");
  Display* d = client_.display();
  const auto target = static_cast<Handle>(tv);
  ASSERT_EQ(os_->programs.FindWindowA("TV"), target);
  EXPECT_NE(os_->programs.PostMessageA(target, kWmKeyDown, kVkUp, 1), 0);
  EXPECT_NE(os_->programs.PostMessageA(target, kWmLButtonDown, 0, 3 | (4 << 16)), 0);
  XMoveWindow(d, tv, 50, 60);
  XSync(d, False);
  ASSERT_EQ(os_->programs.FindWindowA("TV"), target);
  EXPECT_NE(os_->programs.PostMessageA(target, kWmKeyUp, kVkUp, 1), 0);
  EXPECT_NE(os_->programs.PostMessageA(target, kWmLButtonUp, 0, 3 | (4 << 16)), 0);
  std::vector<XEvent> events = client_.EventsFor(tv);
  ASSERT_EQ(events.size(), 4u);
  const int expected[][2] = {{10, 10}, {13, 14}, {50, 60}, {53, 64}};
  for (size_t i = 0; i < events.size(); ++i) {
    const bool key = events[i].type == KeyPress || events[i].type == KeyRelease;
    EXPECT_EQ(key ? events[i].xkey.x_root : events[i].xbutton.x_root, expected[i][0]) << i;
    EXPECT_EQ(key ? events[i].xkey.y_root : events[i].xbutton.y_root, expected[i][1]) << i;
  }

  XDestroyWindow(d, tv);
  XSync(d, False);
  EXPECT_EQ(os_->programs.FindWindowA("TV"), 0);
  EXPECT_EQ(os_->programs.PostMessageA(target, kWmKeyDown, kVkUp, 1), 0);
  EXPECT_EQ(os_->programs.PostMessageA(target, kWmLButtonDblClk, 0, 0), 0);
}

// The main window, made as the program makes it.
class LinuxMainWindowTest : public LinuxX11Test {
 protected:
  void SetUp() override {
    LinuxX11Test::SetUp();
    MainWindowEvents events;
    events.resize = [this] { ++resizes_; };
    events.unload = [this] {
      ++unloads_;
      unloadSawWindow_ = os_->hooks.GetWindowLongA(window_, kGwlWndProc) != 0;
    };
    window_ = os_->window.CreateMainWindow(6135, 13335, events);
    os_->window.SetCaption(u"Baud: 4800");
  }
  Window Shown() {
    os_->window.ShowMainWindow();
    Handle found = 0;
    PumpUntil([&] { return (found = os_->programs.FindWindowA("Baud: 4800")) != 0; });
    return static_cast<Window>(found);
  }

  Handle window_ = 0;
  int resizes_ = 0;
  int unloads_ = 0;
  bool unloadSawWindow_ = false;
};

TEST_F(LinuxMainWindowTest, PlacementInTwipsAndTheScreenHeight) {
  EXPECT_FLOAT_EQ(os_->window.ScreenHeightTwips(), 1024 * 15.0f);
  WindowRect design = os_->window.MainWindowRect();
  EXPECT_FLOAT_EQ(design.width, 6135) << "the design client area, at 15 twips to the pixel";
  EXPECT_FLOAT_EQ(design.height, 13335);

  os_->window.MoveMainWindow(1500, 750, 7500, 9000);
  Window shown = Shown();
  ASSERT_NE(shown, 0u);
  EXPECT_EQ(resizes_, 2) << "once for the new size, once for the first show";
  PumpUntil([] { return false; }, 200);
  WindowRect rect = os_->window.MainWindowRect();
  EXPECT_FLOAT_EQ(rect.left, 1500);
  EXPECT_FLOAT_EQ(rect.top, 750);
  EXPECT_FLOAT_EQ(rect.width, 7500);
  EXPECT_FLOAT_EQ(rect.height, 9000);
  XWindowAttributes attributes;
  XGetWindowAttributes(client_.display(), shown, &attributes);
  EXPECT_EQ(attributes.width, 500);
  EXPECT_EQ(attributes.height, 600);

  // A window manager's frame counts to the outer rectangle.
  long extents[] = {4, 4, 20, 4};
  XChangeProperty(client_.display(), shown, XInternAtom(client_.display(), "_NET_FRAME_EXTENTS", False), XA_CARDINAL,
                  32, PropModeReplace, reinterpret_cast<unsigned char*>(extents), 4);
  XSync(client_.display(), False);
  rect = os_->window.MainWindowRect();
  EXPECT_FLOAT_EQ(rect.left, 1500 - 4 * 15);
  EXPECT_FLOAT_EQ(rect.top, 750 - 20 * 15);
  EXPECT_FLOAT_EQ(rect.width, 7500 + 8 * 15);
  EXPECT_FLOAT_EQ(rect.height, 9000 + 24 * 15);
}

TEST_F(LinuxMainWindowTest, StateFollowsTheWindowManagerAndAResizeFromOutsideIsReported) {
  Window shown = Shown();
  ASSERT_NE(shown, 0u);
  EXPECT_EQ(os_->window.MainWindowState(), WindowState::kNormal);
  client_.SetAtoms(shown, "_NET_WM_STATE", {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"});
  EXPECT_EQ(os_->window.MainWindowState(), WindowState::kMaximized);
  client_.SetAtoms(shown, "_NET_WM_STATE", {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_HIDDEN"});
  EXPECT_EQ(os_->window.MainWindowState(), WindowState::kMinimized);
  client_.SetAtoms(shown, "_NET_WM_STATE", {});
  EXPECT_EQ(os_->window.MainWindowState(), WindowState::kNormal);

  const int before = resizes_;
  XResizeWindow(client_.display(), shown, 321, 234);
  XSync(client_.display(), False);
  EXPECT_TRUE(PumpUntil([&] { return resizes_ > before; })) << "no resize event";
  EXPECT_FLOAT_EQ(os_->window.MainWindowRect().width, 321 * 15);
  EXPECT_FLOAT_EQ(os_->window.MainWindowRect().height, 234 * 15);
}

// What a window manager does to the window, played by the test: the state it sets, then the
// geometry it gives for it.
TEST_F(LinuxMainWindowTest, TheNormalRectangleIsTheLastOneSeenInTheNormalState) {
  os_->window.MoveMainWindow(1500, 750, 7500, 9000);
  Window shown = Shown();
  ASSERT_NE(shown, 0u);
  PumpUntil([] { return false; }, 100);  // the showing handled
  Display* d = client_.display();
  auto rectIs = [](const WindowRect& rect, const WindowRect& expected) {
    return rect.left == expected.left && rect.top == expected.top && rect.width == expected.width &&
           rect.height == expected.height;
  };
  auto settledAt = [&](const WindowRect& expected) {
    return PumpUntil([&] { return rectIs(os_->window.MainWindowRect(), expected); });
  };
  auto setState = [&](const std::vector<const char*>& atoms) {
    client_.SetAtoms(shown, "_NET_WM_STATE", atoms);
    PumpUntil([] { return false; }, 50);
  };
  const WindowRect normal{1500, 750, 7500, 9000};
  const WindowRect screenFilling{0, 0, 1280 * 15, 1000 * 15};
  const WindowRect moved{100 * 15, 60 * 15, 300 * 15, 200 * 15};
  EXPECT_TRUE(rectIs(os_->window.MainWindowNormalRect(), normal));

  setState({"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"});
  XMoveResizeWindow(d, shown, 0, 0, 1280, 1000);
  XSync(d, False);
  ASSERT_TRUE(settledAt(screenFilling));
  EXPECT_EQ(os_->window.MainWindowState(), WindowState::kMaximized);
  EXPECT_TRUE(rectIs(os_->window.MainWindowNormalRect(), normal)) << "maximised";

  setState({});  // restored, and moved in the normal state
  XMoveResizeWindow(d, shown, 100, 60, 300, 200);
  XSync(d, False);
  ASSERT_TRUE(settledAt(moved));
  EXPECT_TRUE(rectIs(os_->window.MainWindowNormalRect(), moved));

  setState({"_NET_WM_STATE_HIDDEN"});  // minimised: the geometry stays, some window managers move it
  XMoveWindow(d, shown, -32000, -32000);
  XSync(d, False);
  ASSERT_TRUE(settledAt({-32000 * 15, -32000 * 15, 300 * 15, 200 * 15}));
  EXPECT_EQ(os_->window.MainWindowState(), WindowState::kMinimized);
  EXPECT_TRUE(rectIs(os_->window.MainWindowNormalRect(), moved)) << "minimised";
}

TEST_F(LinuxMainWindowTest, ScreensAreTheMonitorsAndThePrimaryPartOfTheWorkArea) {
  ScreenLayout layout = os_->window.Screens();
  ASSERT_EQ(layout.screens.size(), 1u) << "the test's display has one monitor";
  const WindowRect screen{0, 0, 1280 * 15, 1024 * 15};
  auto expectRect = [](const WindowRect& rect, const WindowRect& expected, const char* what) {
    EXPECT_EQ(rect.left, expected.left) << what;
    EXPECT_EQ(rect.top, expected.top) << what;
    EXPECT_EQ(rect.width, expected.width) << what;
    EXPECT_EQ(rect.height, expected.height) << what;
  };
  expectRect(layout.screens[0], screen, "the monitor");
  expectRect(layout.primaryWorkArea, screen, "no work area set: the whole monitor");

  // A window manager's work area per desktop, on the current one a panel of 30 pixels at the top
  // and one reaching beyond the monitor on the right (as on a desktop wider than this monitor).
  Display* d = client_.display();
  Window root = DefaultRootWindow(d);
  long areas[] = {0, 0, 1280, 1024, 0, 30, 1500, 994};
  long current = 1;
  XChangeProperty(d, root, XInternAtom(d, "_NET_WORKAREA", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(areas), 8);
  XChangeProperty(d, root, XInternAtom(d, "_NET_CURRENT_DESKTOP", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&current), 1);
  XSync(d, False);
  layout = os_->window.Screens();
  expectRect(layout.primaryWorkArea, {0, 30 * 15, 1280 * 15, 994 * 15}, "the current desktop's, on the monitor");
  XDeleteProperty(d, root, XInternAtom(d, "_NET_WORKAREA", False));
  XDeleteProperty(d, root, XInternAtom(d, "_NET_CURRENT_DESKTOP", False));
  XSync(d, False);
}

TEST_F(LinuxMainWindowTest, InputWakesTheWaitAndTheReadCompletesAfterItWasProcessed) {
  Window shown = Shown();
  ASSERT_NE(shown, 0u);
  FakeReceiver receiver;
  receiver.Plug();
  Handle read = os_->kernel.CreateFileA(receiver.socketPath().c_str(), kGenericRead | kGenericWrite, 3, nullptr,
                                        kOpenExisting, kFileFlagOverlapped);
  int connection = receiver.Accept();
  ASSERT_GE(connection, 0);
  Handle event = os_->kernel.CreateEventA(false, false, "PRINTERWAIT");
  Overlapped overlapped;
  overlapped.hEvent = event;
  std::vector<uint8_t> buffer(191, 0);
  uint32_t got = 0;
  ASSERT_EQ(os_->kernel.ReadFile(read, buffer.data(), 64, &got, &overlapped), 0);
  PumpUntil([] { return false; }, 100);  // nothing of the showing left

  const int before = resizes_;
  XResizeWindow(client_.display(), shown, 300, 300);
  XSync(client_.display(), False);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(os_->kernel.MsgWaitForMultipleObjects(1, &event, false, 5000, kReadWaitWakeMask), 1) << "window input";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(resizes_, before) << "the wait processed messages itself";
  os_->kernel.ProcessMessages();
  EXPECT_EQ(resizes_, before + 1);

  FakeReceiver::Send(connection, Report({0x00, 0x01, 0x5A}));
  int32_t result = 1;
  for (int pass = 0; pass < 20 && result == 1; ++pass) {
    result = os_->kernel.MsgWaitForMultipleObjects(1, &event, false, 5000, kReadWaitWakeMask);
    os_->kernel.ProcessMessages();
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(buffer[2], 0x5A);
}

TEST_F(LinuxMainWindowTest, CloseRunsUnloadThenTheWindowGoesButEscapeDoesNotClose) {
  Window shown = Shown();
  ASSERT_NE(shown, 0u);
  EXPECT_NE(os_->programs.PostMessageA(static_cast<Handle>(shown), kWmKeyDown, 0x1B, 1), 0);
  EXPECT_NE(os_->programs.PostMessageA(static_cast<Handle>(shown), kWmKeyUp, 0x1B, 1), 0);
  PumpUntil([&] { return unloads_ > 0; }, 300);
  EXPECT_EQ(unloads_, 0) << "Escape closed the window";

  client_.SendClose(shown);
  EXPECT_TRUE(PumpUntil([&] { return unloads_ > 0; }));
  EXPECT_EQ(unloads_, 1);
  EXPECT_TRUE(unloadSawWindow_) << "the window was gone before its unload ran";
  EXPECT_EQ(os_->hooks.GetWindowLongA(window_, kGwlWndProc), 0) << "the window is still there after its unload";
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(os_->programs.FindWindowA("Baud: 4800"), 0);
  os_->window.AppendToLog(u"after close\r\n");  // the unwinding read loops may still log
  EXPECT_EQ(os_->window.LogText(), u"after close\r\n");
}

// A timer callback is a plain function and cannot capture the fixture, so the test shares its
// state through these globals and sets them before it starts the timer.
int gBoxTicks = 0;
bool gEnterPosted = false;
OsServices* gOs = nullptr;
TestClient* gClient = nullptr;

LResult IRDESK_CALLBACK PressEnterOnTheBox(Handle, uint32_t, WParam, LParam) {
  ++gBoxTicks;
  Handle box = gOs->programs.FindWindowA("irdesk");
  if (box != 0 && !gEnterPosted) {
    gEnterPosted = true;
    gOs->programs.PostMessageA(box, kWmKeyDown, 0x0D, 1);
    gOs->programs.PostMessageA(box, kWmKeyUp, 0x0D, 1);
  } else if (box != 0 && gBoxTicks > 150) {
    ADD_FAILURE() << "Enter did not close the message box";
    gClient->SendClose(static_cast<Window>(box));
  }
  return 0;
}

TEST_F(LinuxMainWindowTest, MessageBoxIsModalWithItsTitleAndKeepsTimersRunningUntilOk) {
  Shown();
  gOs = os_.get();
  gClient = &client_;
  gBoxTicks = 0;
  gEnterPosted = false;
  uintptr_t timer = os_->hooks.SetTimer(0, 0, 20, &PressEnterOnTheBox);
  os_->window.MessageBox(u"Code 3 is @broken", u"irdesk");
  os_->hooks.KillTimer(0, timer);
  EXPECT_TRUE(gEnterPosted) << "no window titled irdesk while the box was open";
  EXPECT_GE(gBoxTicks, 1) << "timers stopped while the box was open";
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(os_->programs.FindWindowA("irdesk"), 0) << "the box stayed";
}

TEST_F(LinuxMainWindowTest, LogKeepsItsTextAsGiven) {
  Shown();
  os_->window.AppendToLog(u"Up:0\r\n");
  os_->window.AppendToLog(u"caf\u00e9\r\n");
  EXPECT_EQ(os_->window.LogText(), u"Up:0\r\ncaf\u00e9\r\n");
  EXPECT_EQ(os_->window.LogText().size(), 12u) << "CR LF counts as two characters, as in the text box";
  os_->window.SetLogText(u"");
  os_->window.AppendToLog(u"x");
  EXPECT_EQ(os_->window.LogText(), u"x");
  os_->window.MoveLogBox(0, 0, 6000, 9000);
  PumpUntil([] { return false; }, 50);  // painting with the new size and text must not fail
}

// The main window's text box, as the toolkit holds it.
Fl_Text_Display* LogBox() {
  for (Fl_Window* window = Fl::first_window(); window != nullptr; window = Fl::next_window(window)) {
    for (int i = 0; i < window->children(); ++i) {
      if (auto* box = dynamic_cast<Fl_Text_Display*>(window->child(i))) return box;
    }
  }
  return nullptr;
}

// Lines written faster than the box is painted, as presses write them: once the toolkit has run,
// the shown box holds every line in order, ends with the last and is scrolled to it; a replaced
// log keeps none of the lines written before the replacement.
TEST_F(LinuxMainWindowTest, QuickLinesAllReachTheShownBoxInOrderScrolledToTheLast) {
  Shown();
  Fl_Text_Display* box = LogBox();
  ASSERT_NE(box, nullptr);
  os_->window.SetLogText(u"old\r\n");
  os_->window.AppendToLog(u"dropped\r\n");
  os_->window.SetLogText(u"");
  std::string expected;  // as the box holds it: UTF-8, without CR
  for (int i = 0; i < 200; ++i) {
    os_->window.AppendToLog(u"Left:" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) + u"\r\n");
    expected += "Left:" + std::string(1, static_cast<char>('0' + i % 10)) + "\n";
    if (i % 50 == 49) PumpUntil([] { return false; }, 30);  // some lines taken between the others
  }
  PumpUntil([] { return false; }, 100);
  char* text = box->buffer()->text();
  EXPECT_EQ(std::string(text), expected);
  std::free(text);
  EXPECT_EQ(box->insert_position(), box->buffer()->length()) << "the caret stands behind the last line";
  Fl_Scrollbar* bar = nullptr;
  for (int i = 0; i < box->children() && bar == nullptr; ++i) {
    if (auto* found = dynamic_cast<Fl_Scrollbar*>(box->child(i)); found != nullptr && found->type() == FL_VERTICAL) {
      bar = found;
    }
  }
  ASSERT_NE(bar, nullptr);
  ASSERT_GT(bar->maximum(), bar->minimum()) << "200 lines do not fit: the box has to scroll";
  EXPECT_GE(bar->value(), bar->maximum() - 1) << "scrolled to the end";
}

}  // namespace
}  // namespace irdesk
