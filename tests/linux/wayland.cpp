// The Wayland pieces of the Linux backend that need no compositor: the start line that says what a
// session offers, the keys of the virtual keyboard's keymap, the handles of Wayland windows, and a
// session that cannot be reached. Under a real compositor: tests/e2e/wayland_desktop.sh.
#include <stdlib.h>
#include <xkbcommon/xkbcommon.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/common/utf8.h"
#include "platform/linux/event_loop.h"
#include "platform/linux/wayland/wayland_desktop.h"
#include "platform/linux/wayland/wayland_input.h"

namespace irdesk::linux_backend {
namespace {

TEST(WaylandSession, TheStartLineNamesTheSessionAndWhatItLacks) {
  struct Row {
    WaylandOffer offer;
    const char* line;
  };
  const std::vector<Row> rows = {
      {{.toplevels = true, .keyboard = true, .pointer = true},
       "Wayland session (sway): Wayland programs' windows get post delivery as focus delivery.\r\n"},
      {{.toplevels = true, .keyboard = true, .pointer = false},
       "Wayland session (sway) without zwlr_virtual_pointer_manager_v1: Wayland programs' windows get post delivery "
       "as focus delivery.\r\n"},
      {{.toplevels = false, .keyboard = true, .pointer = false},
       "Wayland session (sway) without zwlr_foreign_toplevel_manager_v1 and zwlr_virtual_pointer_manager_v1: "
       "Wayland programs' windows get post delivery as focus delivery.\r\n"},
      {{.toplevels = false, .keyboard = false, .pointer = false},
       "Wayland session (sway) without zwlr_foreign_toplevel_manager_v1, zwp_virtual_keyboard_manager_v1 and "
       "zwlr_virtual_pointer_manager_v1: actions reach X11 programs only.\r\n"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Utf8FromText(WaylandSessionNote("sway", row.offer)), row.line);
  }
}

TEST(WaylandKeymap, KeysAreFoundOnTheFirstLevelOnly) {
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  ASSERT_NE(context, nullptr);
  const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
  xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  ASSERT_NE(keymap, nullptr) << "the keyboard descriptions (xkb-data) are missing";
  struct Row {
    uint32_t keysym;
    std::optional<uint32_t> keycode;  // xkb's: evdev's + 8
  };
  const std::vector<Row> rows = {
      {XKB_KEY_a, 30 + 8},         {XKB_KEY_Right, 106 + 8},
      {XKB_KEY_Control_L, 29 + 8}, {XKB_KEY_XF86AudioMute, 113 + 8},
      {XKB_KEY_A, std::nullopt},  // Shift's level: not this key's own
      {0, std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(KeycodeForKeysym(keymap, row.keysym), row.keycode) << row.keysym;
  xkb_keymap_unref(keymap);
  xkb_context_unref(context);
}

TEST(WaylandWindows, HandlesNeverMeetAnXWindowId) {
  EXPECT_FALSE(IsWaylandHandle(0));
  EXPECT_FALSE(IsWaylandHandle(0x1FFFFFFF));  // the largest X resource id
  EXPECT_TRUE(IsWaylandHandle(kFirstWaylandHandle));
  EXPECT_TRUE(IsWaylandHandle(0x7FFFFFFF));
}

// No session, or one whose socket nobody serves: nothing connects, nothing is found, nothing is
// said, and nothing is waited for.
TEST(WaylandWindows, WithoutAReachableSessionNothingIsFoundOrSaid) {
  const char* kept = getenv("WAYLAND_DISPLAY");
  const std::string saved = kept != nullptr ? kept : "";
  const std::string runtime = ::testing::TempDir();
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  for (const char* socket : {static_cast<const char*>(nullptr), "irdesk-test-no-such-socket"}) {
    if (socket != nullptr) {
      setenv("WAYLAND_DISPLAY", socket, 1);
    } else {
      unsetenv("WAYLAND_DISPLAY");
    }
    EventLoop loop;
    WaylandDesktop desktop(loop);
    EXPECT_FALSE(desktop.Connected());
    EXPECT_EQ(desktop.Find("TV"), 0);
    EXPECT_FALSE(desktop.Activate(kFirstWaylandHandle));
    EXPECT_EQ(desktop.Front().window, 0);
    EXPECT_FALSE(desktop.SendKeys({{.virtualKey = 'A', .down = true}, {.virtualKey = 'A', .down = false}}));
    EXPECT_FALSE(desktop.SendClicks(1));
    EXPECT_TRUE(desktop.TakeNotes().empty());
  }
  if (kept != nullptr) setenv("WAYLAND_DISPLAY", saved.c_str(), 1);
}

}  // namespace
}  // namespace irdesk::linux_backend
