// launcher: with-xvfb
// The Linux backend's real input on an X display of the test's own (Xvfb, no window manager):
// bringing a window to the front, keys and clicks through XTest arriving as a keyboard's and a
// mouse's own (not sent events) at the window with the focus, and the posted single click; the
// window in front, which without a manager is the top-level window with the focus, and with one
// (the test's own word on the root, as a manager leaves it) the window it names active.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "linux_test_support.h"
#include "platform/common/utf8.h"
#include "platform/os.h"
#include "x11_test_client.h"
// Xlib's macros (None, Bool, Status) last: they would break GoogleTest's headers.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

extern char** environ;

namespace irdesk {

void PrintTo(const ForegroundWindowInfo& info, std::ostream* os) {
  *os << "{window " << info.window << ", \"" << Utf8FromText(info.title) << "\", \"" << Utf8FromText(info.program)
      << "\"}";
}

namespace {

// A key or button event as text: "KeyPress t +Control", "ButtonPress 1 at 0,0", and " sent" after
// one that came through XSendEvent.
std::string EventText(Display* display, const XEvent& event) {
  static constexpr const char* kModifiers[] = {"Shift", "Lock", "Control", "Mod1", "Mod2", "Mod3", "Mod4", "Mod5"};
  std::string text;
  unsigned int state = 0;
  if (event.type == KeyPress || event.type == KeyRelease) {
    KeySym keysym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(event.xkey.keycode), 0, 0);
    const char* name = keysym != NoSymbol ? XKeysymToString(keysym) : nullptr;
    text = std::string(event.type == KeyPress ? "KeyPress " : "KeyRelease ") + (name != nullptr ? name : "?");
    state = event.xkey.state;
  } else {
    text = std::string(event.type == ButtonPress ? "ButtonPress " : "ButtonRelease ") +
           std::to_string(event.xbutton.button) + " at " + std::to_string(event.xbutton.x) + "," +
           std::to_string(event.xbutton.y);
    state = event.xbutton.state & 0xFF;  // the keyboard's part
  }
  for (int bit = 0; bit < 8; ++bit) {
    if ((state & (1u << bit)) != 0) text += std::string(" +") + kModifiers[bit];
  }
  if (event.xany.send_event) text += " sent";
  return text;
}

using Events = std::vector<std::string>;

bool WaitFor(const std::function<bool()>& condition, int ms = 5000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    usleep(10000);
  }
  return true;
}

class LinuxRealInputTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(client_.display(), nullptr) << "no display: run through scripts/with-xvfb"; }

  // The key and button events that reach window within ms, as text, each made as the event is
  // taken from the queue: the backend binds keysyms that the keyboard lacks to free keycodes as it
  // sends them, and a key's name looked up only after the whole wait came out as "?".
  Events EventsFor(Window window, int ms = 300) {
    Events texts;
    client_.TakeEvents(window, ms, [&](const XEvent& event) { texts.push_back(EventText(client_.display(), event)); });
    return texts;
  }

  testing::TestClient client_;
  std::unique_ptr<OsServices> os_ = CreateNativeOs();
};

TEST_F(LinuxRealInputTest, KeysGoToTheWindowBroughtToTheFrontAsTheKeyboardsOwn) {
  Window other = client_.MakeWindowAt("Other", 10, 10);
  Window tv = client_.MakeWindowAt("TV", 300, 10);
  XSetInputFocus(client_.display(), other, RevertToParent, CurrentTime);
  XSync(client_.display(), False);

  ASSERT_TRUE(os_->programs.BringWindowToFront(static_cast<Handle>(tv)));
  EXPECT_EQ(client_.Focus(), tv);
  // Ctrl+Shift+Alt+Win+T: the modifiers' state as the server keeps it, on every key after them.
  const std::vector<KeyInput> chord = {{kVkControl, true}, {kVkShift, true},   {kVkMenu, true},  {kVkLWin, true},
                                       {'T', true},        {'T', false},       {kVkLWin, false}, {kVkMenu, false},
                                       {kVkShift, false},  {kVkControl, false}};
  ASSERT_TRUE(os_->programs.SendKeyInput(chord));
  EXPECT_EQ(EventsFor(tv),
            (Events{"KeyPress Control_L", "KeyPress Shift_L +Control", "KeyPress Alt_L +Shift +Control",
                    "KeyPress Super_L +Shift +Control +Mod1", "KeyPress t +Shift +Control +Mod1 +Mod4",
                    "KeyRelease t +Shift +Control +Mod1 +Mod4", "KeyRelease Super_L +Shift +Control +Mod1 +Mod4",
                    "KeyRelease Alt_L +Shift +Control +Mod1", "KeyRelease Shift_L +Shift +Control",
                    "KeyRelease Control_L +Control"}));
  EXPECT_TRUE(EventsFor(other, 50).empty());
}

TEST_F(LinuxRealInputTest, EveryKeyOfTheTableHasAKeysymAndOnesTheKeyboardLacksAreBoundToAFreeKeycode) {
  Window tv = client_.MakeWindowAt("TV", 300, 10);
  ASSERT_TRUE(os_->programs.BringWindowToFront(static_cast<Handle>(tv)));
  struct Row {
    uint32_t key;
    const char* keysym;
  };
  // Xvfb's keyboard has no F13 to F24; the media and volume keys it has.
  const Row rows[] = {{0x70 + 12, "F13"},
                      {0x70 + 23, "F24"},
                      {0xAD, "XF86AudioMute"},
                      {0xAE, "XF86AudioLowerVolume"},
                      {0xAF, "XF86AudioRaiseVolume"},
                      {0xB0, "XF86AudioNext"},
                      {0xB1, "XF86AudioPrev"},
                      {0xB2, "XF86AudioStop"},
                      {0xB3, "XF86AudioPlay"},
                      {0x21, "Prior"},
                      {0x0D, "Return"},
                      {'7', "7"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.keysym);
    ASSERT_TRUE(os_->programs.SendKeyInput({{row.key, true}, {row.key, false}}));
    EXPECT_EQ(EventsFor(tv, 150),
              (Events{std::string("KeyPress ") + row.keysym, std::string("KeyRelease ") + row.keysym}));
  }
  // A code without a key sends nothing at all, not even the keys before it.
  EXPECT_FALSE(os_->programs.SendKeyInput({{kVkShift, true}, {0xE5, true}, {0xE5, false}, {kVkShift, false}}));
  EXPECT_TRUE(EventsFor(tv, 100).empty());
}

TEST_F(LinuxRealInputTest, ClicksGoToTheWindowsClientOriginOrWhereThePointerIs) {
  Window tv = client_.MakeWindowAt("TV", 300, 40);
  ASSERT_TRUE(os_->programs.SendClickInput(static_cast<Handle>(tv), 2));
  EXPECT_EQ(EventsFor(tv), (Events{"ButtonPress 1 at 0,0", "ButtonRelease 1 at 0,0", "ButtonPress 1 at 0,0",
                                   "ButtonRelease 1 at 0,0"}));
  // The pointer stays there: a click without a window lands at the same place.
  ASSERT_TRUE(os_->programs.SendClickInput(0, 1));
  EXPECT_EQ(EventsFor(tv), (Events{"ButtonPress 1 at 0,0", "ButtonRelease 1 at 0,0"}));

  // Posted, one click is one press and one release, sent.
  ASSERT_NE(os_->programs.PostMessageA(static_cast<Handle>(tv), kWmLButtonDown, kMkLButton, 0), 0);
  ASSERT_NE(os_->programs.PostMessageA(static_cast<Handle>(tv), kWmLButtonUp, 0, 0), 0);
  EXPECT_EQ(EventsFor(tv), (Events{"ButtonPress 1 at 0,0 sent", "ButtonRelease 1 at 0,0 sent"}));
}

TEST_F(LinuxRealInputTest, AWindowThatIsGoneOrNotShownIsNotBroughtToTheFront) {
  Window other = client_.MakeWindowAt("Other", 10, 10);
  XSetInputFocus(client_.display(), other, RevertToParent, CurrentTime);
  Window gone = client_.MakeWindowAt("TV", 300, 10);
  XDestroyWindow(client_.display(), gone);
  Window hidden = XCreateSimpleWindow(client_.display(), DefaultRootWindow(client_.display()), 0, 0, 10, 10, 0, 0, 0);
  XSync(client_.display(), False);
  EXPECT_FALSE(os_->programs.BringWindowToFront(static_cast<Handle>(gone)));
  EXPECT_FALSE(os_->programs.BringWindowToFront(static_cast<Handle>(hidden)));
  EXPECT_FALSE(os_->programs.BringWindowToFront(0));
  EXPECT_FALSE(os_->programs.SendClickInput(static_cast<Handle>(gone), 1));
  EXPECT_EQ(client_.Focus(), other) << "the focus stays where it was";
}

// Without a window manager the window in front is the top-level window that holds the focus, also
// when the focus is on a window inside it: the client a manager marked (WM_STATE) or else the
// root's child. With the focus on no window, or without a display, there is none.
TEST_F(LinuxRealInputTest, WithoutAManagerTheForegroundWindowIsTheTopLevelWindowWithTheFocus) {
  Display* d = client_.display();
  const auto setProperty = [&](Window window, const char* name, Atom type, int format, const void* data, int count) {
    XChangeProperty(d, window, XInternAtom(d, name, False), type, format, PropModeReplace,
                    static_cast<const unsigned char*>(data), count);
  };
  Window tv = client_.MakeWindowAt("TV", 300, 10);
  setProperty(tv, "WM_CLASS", XA_STRING, 8, "tv\0TV", 6);
  Window inTv = client_.MakeWindowAt("", 5, 5, false, tv);  // a toolkit's own focus window
  Window own = client_.MakeWindowAt(
      "\xc3\x9c"
      "ber",
      10, 10, true);
  const long pid = getpid();
  setProperty(own, "_NET_WM_PID", XA_CARDINAL, 32, &pid, 1);
  // A manager's frame around a client: the client is the window.
  Window frame = client_.MakeWindowAt("", 10, 200);
  Window framed = client_.MakeWindowAt("Framed", 2, 20, false, frame);
  const long normalState[] = {1, 0};
  setProperty(framed, "WM_STATE", XInternAtom(d, "WM_STATE", False), 32, normalState, 2);
  Window inFramed = client_.MakeWindowAt("", 5, 5, false, framed);

  const ForegroundWindowInfo tvInfo{static_cast<Handle>(tv), u"TV", u"tv"};
  const ForegroundWindowInfo framedInfo{static_cast<Handle>(framed), u"Framed", u""};
  const struct {
    const char* what;
    Window focus;
    ForegroundWindowInfo expected;
  } rows[] = {
      {"a top-level window", tv, tvInfo},
      {"a window inside it", inTv, tvInfo},
      {"ours, UTF-8", own, {static_cast<Handle>(own), u"\u00dcber", u"linux_real_input"}},
      {"a window inside a framed client", inFramed, framedInfo},
      {"the client", framed, framedInfo},
      {"the root", DefaultRootWindow(d), {}},
      {"no window", None, {}},
      {"the pointer's window", PointerRoot, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    XSetInputFocus(d, row.focus, RevertToPointerRoot, CurrentTime);
    XSync(d, False);
    EXPECT_EQ(os_->programs.ForegroundWindow(), row.expected);
  }
  testing::ScopedEnvironment noDisplay("DISPLAY", std::nullopt);
  EXPECT_EQ(CreateNativeOs()->programs.ForegroundWindow(), ForegroundWindowInfo{});
}

// The window in front is looked up at every press and kept between the looks: every change made
// before a look shows in it, whichever of the manager's word, the active window or the window's
// own properties it touched. The lookup by title follows some of the same windows and still sees
// their changes.
TEST_F(LinuxRealInputTest, TheForegroundWindowSeesEveryChangeSinceTheLastLook) {
  Display* d = client_.display();
  const Window root = DefaultRootWindow(d);
  const auto setWindows = [&](Window window, const char* name, std::vector<Window> windows) {
    std::vector<long> values(windows.begin(), windows.end());
    XChangeProperty(d, window, XInternAtom(d, name, False), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
  };
  const auto setText = [&](Window window, const char* name, const char* type, const std::string& text) {
    XChangeProperty(d, window, XInternAtom(d, name, False), XInternAtom(d, type, False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  };
  const auto remove = [&](Window window, const char* name) { XDeleteProperty(d, window, XInternAtom(d, name, False)); };
  // The manager's word stays on the root when the test ends; the later tests run without one.
  struct WordRemover {
    std::function<void()> remove;
    ~WordRemover() { remove(); }
  } wordRemover{[&] {
    for (const char* name : {"_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED", "_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST"})
      remove(root, name);
    XSync(d, False);
  }};
  // A process of another program, which one window names as its own.
  std::string sleep = "/bin/sleep", seconds = "60";
  char* sleepArgs[] = {sleep.data(), seconds.data(), nullptr};
  pid_t sleeper = -1;
  ASSERT_EQ(posix_spawn(&sleeper, sleepArgs[0], nullptr, nullptr, sleepArgs, environ), 0);
  // SIGKILL, not SIGTERM: the backend blocks that, and the child inherits the mask.
  const auto reap = [&] {
    if (sleeper <= 0) return;
    kill(sleeper, SIGKILL);
    waitpid(sleeper, nullptr, 0);
    sleeper = -1;
  };
  struct Reaper {
    std::function<void()> reap;
    ~Reaper() { reap(); }
  } reaper{reap};

  // The manager's own window names itself; the manager offers the active window.
  const auto startManager = [&] {
    Window check = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
    setWindows(check, "_NET_SUPPORTING_WM_CHECK", {check});
    setWindows(root, "_NET_SUPPORTING_WM_CHECK", {check});
    client_.SetAtoms(root, "_NET_SUPPORTED", {"_NET_ACTIVE_WINDOW"});
    return check;
  };
  Window check = startManager();
  Window tv = client_.MakeWindowAt("TV", 10, 10);
  setText(tv, "WM_CLASS", "STRING", std::string("tv\0TV", 6));
  Window radio = client_.MakeWindowAt("Radio", 300, 10);
  const long sleeperPid = sleeper;
  XChangeProperty(d, radio, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&sleeperPid), 1);
  setText(radio, "WM_CLASS", "STRING", std::string("radio\0Radio", 11));
  // The focus, which counts only without a manager.
  Window focused = client_.MakeWindowAt("Focused", 10, 200);
  XSetInputFocus(d, focused, RevertToPointerRoot, CurrentTime);
  setWindows(root, "_NET_CLIENT_LIST", {tv, radio, focused});
  setWindows(root, "_NET_ACTIVE_WINDOW", {tv});
  XSync(d, False);
  ASSERT_TRUE(WaitFor([&] { return testing::ExecutableName(sleeper) == "sleep"; })) << "sleep did not start";

  const ForegroundWindowInfo focusedInfo{static_cast<Handle>(focused), u"Focused", u""};
  const auto tvInfo = [&](const char16_t* title, const char16_t* program = u"tv") {
    return ForegroundWindowInfo{static_cast<Handle>(tv), title, program};
  };
  const auto radioInfo = [&](const char16_t* title, const char16_t* program = u"sleep") {
    return ForegroundWindowInfo{static_cast<Handle>(radio), title, program};
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    ForegroundWindowInfo expected;
    const char* title = nullptr;  // and the lookup by this title gives found (none: null)
    const Window* found = nullptr;
  };
  const std::vector<Step> steps = {
      {"the manager's active window, not the focus", [] {}, tvInfo(u"TV"), "TV", &tv},
      {"its title changed while it stays in front", [&] { XStoreName(d, tv, "TV 2"); }, tvInfo(u"TV 2"), "TV 2", &tv},
      {"a UTF-8 title over the old one", [&] { setText(tv, "_NET_WM_NAME", "UTF8_STRING", "T\xc3\xa9l\xc3\xa9"); },
       tvInfo(u"T\u00e9l\u00e9")},
      {"the UTF-8 title removed", [&] { remove(tv, "_NET_WM_NAME"); }, tvInfo(u"TV 2")},
      {"its process named: its program counts before the class",
       [&] {
         const long pid = getpid();
         XChangeProperty(d, tv, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*>(&pid), 1);
       },
       tvInfo(u"TV 2", u"linux_real_input")},
      {"its client on another machine: the class",
       [&] { setText(tv, "WM_CLIENT_MACHINE", "STRING", "elsewhere.invalid"); }, tvInfo(u"TV 2")},
      {"another window active", [&] { setWindows(root, "_NET_ACTIVE_WINDOW", {radio}); }, radioInfo(u"Radio")},
      {"the one before renamed behind it", [&] { XStoreName(d, tv, "TV 3"); }, radioInfo(u"Radio"), "TV 3", &tv},
      {"its process ended, the window stays: the class", reap, radioInfo(u"Radio", u"radio")},
      {"no longer in the client list, which the lookup by title goes by",
       [&] {
         setWindows(root, "_NET_CLIENT_LIST", {tv, focused});
       },
       radioInfo(u"Radio", u"radio"), "Radio", nullptr},
      {"renamed after that", [&] { XStoreName(d, radio, "Radio 2"); }, radioInfo(u"Radio 2", u"radio")},
      {"destroyed before the manager names another", [&] { XDestroyWindow(d, radio); }, {}},
      {"the first one active again", [&] { setWindows(root, "_NET_ACTIVE_WINDOW", {tv}); }, tvInfo(u"TV 3")},
      {"the manager gone, its word left on the root: the focus", [&] { XDestroyWindow(d, check); }, focusedInfo},
      {"a new manager", [&] { check = startManager(); }, tvInfo(u"TV 3")},
      {"its own window no longer names itself", [&] { remove(check, "_NET_SUPPORTING_WM_CHECK"); }, focusedInfo},
      {"it names itself again", [&] { setWindows(check, "_NET_SUPPORTING_WM_CHECK", {check}); }, tvInfo(u"TV 3")},
      {"it no longer offers the active window", [&] { client_.SetAtoms(root, "_NET_SUPPORTED", {"_NET_WM_NAME"}); },
       focusedInfo},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    os_->programs.ForegroundWindow();  // whatever it gave before
    if (step.title != nullptr) os_->programs.FindWindowA(step.title);
    step.change();
    XSync(d, False);
    EXPECT_EQ(os_->programs.ForegroundWindow(), step.expected);
    if (step.title != nullptr) {
      EXPECT_EQ(os_->programs.FindWindowA(step.title), step.found != nullptr ? static_cast<Handle>(*step.found) : 0);
    }
  }
}

}  // namespace
}  // namespace irdesk
