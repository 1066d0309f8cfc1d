// The program's icon in the notification area of an X desktop, by the XEmbed system tray protocol
// (freedesktop.org's System Tray Protocol): a small window of the program's own, which the tray
// manager (the owner of the selection _NET_SYSTEM_TRAY_Sn of the screen) embeds when asked with
// SYSTEM_TRAY_REQUEST_DOCK. Without a manager the icon waits for one: a manager that starts
// announces itself with a MANAGER message on the root window, and the icon docks in it; one that
// ends gives the icon back to the root, where it is unmapped until the next.
//
// The icon draws the program's own picture (program_icon.h) in its window at the size the tray
// gives it, shows its tooltip while the pointer rests on it (the text is also the window's name,
// which trays that read names show), takes a left click, and opens its menu at a right click. The
// clicks and picks are taken from inside the toolkit's event handling and delivered afterwards,
// from Deliver, so that the program's handlers run outside it.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/program_window.h"

namespace irdesk::linux_backend {

class TipWindow;

class TrayIcon {
 public:
  TrayIcon();
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // The icon with this tooltip and, for a right click, a menu of items (the last one after a
  // separator; items whose id breaks MenuItem's rule are left out); called again it replaces them.
  // Empty when a tray manager has been asked to take the icon; else why not: the icon then docks
  // as soon as a manager appears. Needs the toolkit's display.
  Text Show(const Text& tip, const std::vector<MenuItem>& items);
  // The icon goes, for good.
  void Remove();
  bool Wanted() const { return wanted_; }

  // What the user did on the icon and has not yet been delivered: a left click, a menu pick, a
  // menu to open.
  bool Pending() const { return !happened_.empty() || menuWanted_; }
  // The time (ms of the loop's clock) at which the tooltip is due, UINT64_MAX for none.
  uint64_t NextDue() const { return tipDue_; }
  // From the message processing, outside the toolkit's handling of events: shows the tooltip when
  // it is due, opens a menu the right click asked for (its own loop runs while it is open), then
  // hands on the clicks and picks.
  void Deliver(uint64_t now, const std::function<void()>& click, const std::function<void(uint32_t id)>& pick);

 private:
  struct Happening {
    bool click = false;
    uint32_t id = 0;  // the menu item picked, when not a click
  };

  static int SeeEvent(void* event, void* self);
  // One event of the display, before the toolkit sees it: true when it was the icon's own.
  bool OnEvent(const XEvent& event);
  void CreateWindow();
  // Asks the screen's tray manager, if there is one, to embed the icon. False without one.
  bool Dock();
  void Draw();
  void OpenMenu();
  void ShowTip();
  void HideTip();

  bool wanted_ = false;
  bool handlerInstalled_ = false;
  Window icon_ = 0;
  Window manager_ = 0;  // the tray manager asked to hold the icon, while it lives
  Atom selection_ = 0;  // _NET_SYSTEM_TRAY_Sn
  int width_ = 0;
  int height_ = 0;
  std::string tip_;  // UTF-8
  std::vector<MenuItem> items_;
  std::vector<std::string> labels_;  // UTF-8, alive while the menu is open
  bool menuOpen_ = false;
  bool menuWanted_ = false;
  uint64_t tipDue_ = UINT64_MAX;
  int menuX_ = 0, menuY_ = 0;  // where the menu opens, root coordinates
  int pointerX_ = 0, pointerY_ = 0;
  std::deque<Happening> happened_;
  std::unique_ptr<TipWindow> tipWindow_;
};

}  // namespace irdesk::linux_backend
