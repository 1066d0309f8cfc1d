#include "platform/linux/tray_icon.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Menu_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/common/utf8.h"
#include "platform/linux/event_loop.h"
#include "platform/linux/modal_boxes.h"
#include "platform/linux/program_icon.h"
#include "platform/linux/toolkit_properties.h"

namespace irdesk::linux_backend {
namespace {

constexpr long kSystemTrayRequestDock = 0;
constexpr long kXembedMapped = 1;
constexpr int kFirstSize = 22;  // asked of the tray, which gives the icon its size
constexpr uint64_t kTipDelayMs = 600;
constexpr int kTipTextSize = 12;
constexpr int kTipPadding = 4;

Atom AtomOf(const char* name) { return XInternAtom(fl_display, name, False); }

// A channel's position and width in a pixel of the visual (a TrueColor mask).
struct Channel {
  int shift = 0;
  int bits = 0;
  explicit Channel(unsigned long mask) {
    if (mask == 0) return;
    while ((mask & 1) == 0) {
      mask >>= 1;
      ++shift;
    }
    while ((mask & 1) != 0) {
      mask >>= 1;
      ++bits;
    }
  }
  unsigned long Of(unsigned value) const {
    return static_cast<unsigned long>(bits >= 8 ? value << (bits - 8) : value >> (8 - bits)) << shift;
  }
};

}  // namespace

// The tooltip: a plain box of text, above everything, as the toolkit's own tooltips are.
class TipWindow : public Fl_Menu_Window {
 public:
  TipWindow() : Fl_Menu_Window(1, 1) {
    set_override();
    set_tooltip_window();
    end();
  }
  void SetText(const std::string& text) {
    text_ = text;
    fl_font(FL_HELVETICA, kTipTextSize);
    int w = 0, h = 0;
    fl_measure(text_.c_str(), w, h, 0);
    size(w + 2 * kTipPadding, h + 2 * kTipPadding);
  }
  void draw() override {
    fl_draw_box(FL_BORDER_BOX, 0, 0, w(), h(), FL_BACKGROUND2_COLOR);
    fl_color(FL_FOREGROUND_COLOR);
    fl_font(FL_HELVETICA, kTipTextSize);
    fl_draw(text_.c_str(), kTipPadding, kTipPadding, w() - 2 * kTipPadding, h() - 2 * kTipPadding,
            FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  }

 private:
  std::string text_;
};

TrayIcon::TrayIcon() = default;

TrayIcon::~TrayIcon() { Remove(); }

Text TrayIcon::Show(const Text& tip, const std::vector<MenuItem>& items) {
  if (fl_display == nullptr) return u"no display";
  tip_ = Utf8FromText(tip);
  items_.clear();
  for (const MenuItem& item : items) {
    if (item.id == 0 || (item.id & ~kMenuIdMask) != 0 || item.id >= kMenuIdLimit) continue;
    items_.push_back(item);
  }
  if (!wanted_) {
    wanted_ = true;
    CreateWindow();
    Dock();
  }
  // Trays that show a name take the window's.
  XStoreName(fl_display, icon_, tip_.c_str());
  XChangeProperty(fl_display, icon_, AtomOf("_NET_WM_NAME"), AtomOf("UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(tip_.data()), static_cast<int>(tip_.size()));
  if (tipWindow_ && tipWindow_->shown()) {
    tipWindow_->SetText(tip_);
    tipWindow_->redraw();
  }
  XFlush(fl_display);
  if (manager_ != 0) return {};
  return u"no system tray on the display yet";
}

void TrayIcon::CreateWindow() {
  Display* display = fl_display;
  const Window root = RootWindow(display, fl_screen);
  selection_ = AtomOf(("_NET_SYSTEM_TRAY_S" + std::to_string(fl_screen)).c_str());
  XSetWindowAttributes attributes{};
  attributes.background_pixmap = ParentRelative;  // the tray's own background around the picture
  attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask | EnterWindowMask |
                          LeaveWindowMask | PointerMotionMask;
  width_ = height_ = kFirstSize;
  icon_ = XCreateWindow(display, root, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_), 0,
                        CopyFromParent, InputOutput, CopyFromParent, CWBackPixmap | CWEventMask, &attributes);
  // XEmbed version 0; the embedder maps the icon.
  const long info[2] = {0, kXembedMapped};
  const Atom xembedInfo = AtomOf("_XEMBED_INFO");
  XChangeProperty(display, icon_, xembedInfo, xembedInfo, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(info), 2);
  XClassHint hint{};
  std::string name = "irdesk";
  hint.res_name = name.data();
  hint.res_class = name.data();
  XSetClassHint(display, icon_, &hint);
  // The size the icon asks for: embedders that size their socket by the plug's hints take it.
  XSizeHints sizes{};
  sizes.flags = PMinSize | PBaseSize;
  sizes.min_width = sizes.base_width = kFirstSize;
  sizes.min_height = sizes.base_height = kFirstSize;
  XSetWMNormalHints(display, icon_, &sizes);
  // A manager that starts says so on the root window, to those who listen for its structure.
  XWindowAttributes rootAttributes{};
  XGetWindowAttributes(display, root, &rootAttributes);
  XSelectInput(display, root, rootAttributes.your_event_mask | StructureNotifyMask);
  if (!handlerInstalled_) {
    Fl::add_system_handler(&SeeEvent, this);
    handlerInstalled_ = true;
  }
}

bool TrayIcon::Dock() {
  Display* display = fl_display;
  {
    // The manager may end at any moment: its window is looked at with the server held, and an
    // error of a window already gone is expected.
    QuietErrors quiet;
    XGrabServer(display);
    manager_ = XGetSelectionOwner(display, selection_);
    if (manager_ != 0) XSelectInput(display, manager_, StructureNotifyMask);
    XUngrabServer(display);
  }
  if (manager_ == 0) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = manager_;
  event.xclient.message_type = AtomOf("_NET_SYSTEM_TRAY_OPCODE");
  event.xclient.format = 32;
  event.xclient.data.l[0] = CurrentTime;
  event.xclient.data.l[1] = kSystemTrayRequestDock;
  event.xclient.data.l[2] = static_cast<long>(icon_);
  {
    QuietErrors quiet;
    XSendEvent(display, manager_, False, NoEventMask, &event);
  }
  XFlush(display);
  return true;
}

void TrayIcon::Remove() {
  if (!wanted_) return;
  wanted_ = false;
  HideTip();
  tipWindow_.reset();
  menuWanted_ = false;
  if (handlerInstalled_) Fl::remove_system_handler(&SeeEvent);
  handlerInstalled_ = false;
  happened_.clear();
  if (fl_display != nullptr && icon_ != 0) {
    // The manager sees the window go and drops its place.
    XDestroyWindow(fl_display, icon_);
    XFlush(fl_display);
  }
  icon_ = 0;
  manager_ = 0;
}

void TrayIcon::Deliver(uint64_t now, const std::function<void()>& click, const std::function<void(uint32_t id)>& pick) {
  if (now >= tipDue_) {
    tipDue_ = UINT64_MAX;
    ShowTip();
  }
  if (menuWanted_) {
    menuWanted_ = false;
    OpenMenu();
  }
  while (!happened_.empty()) {
    const Happening happening = happened_.front();
    happened_.pop_front();
    if (happening.click) {
      click();
    } else {
      pick(happening.id);
    }
  }
}

int TrayIcon::SeeEvent(void* event, void* self) {
  return static_cast<TrayIcon*>(self)->OnEvent(*static_cast<const XEvent*>(event)) ? 1 : 0;
}

bool TrayIcon::OnEvent(const XEvent& event) {
  if (!wanted_) return false;
  if (event.type == ClientMessage && event.xclient.message_type == AtomOf("MANAGER") &&
      static_cast<Atom>(event.xclient.data.l[1]) == selection_) {
    // A new tray manager: the icon moves into it (also from a manager that is being replaced).
    Dock();
    return false;
  }
  if (event.type == DestroyNotify && manager_ != 0 && event.xdestroywindow.window == manager_) {
    manager_ = 0;
    return false;
  }
  if (event.xany.window != icon_) return false;
  switch (event.type) {
    case ReparentNotify:
      // Back on the root when the manager went: there it waits unseen for the next one.
      if (event.xreparent.parent == RootWindow(fl_display, fl_screen)) {
        HideTip();
        XUnmapWindow(fl_display, icon_);
        XFlush(fl_display);
      }
      break;
    case ConfigureNotify:
      if (event.xconfigure.width != width_ || event.xconfigure.height != height_) {
        width_ = event.xconfigure.width;
        height_ = event.xconfigure.height;
        XClearArea(fl_display, icon_, 0, 0, 0, 0, True);
      }
      break;
    case Expose:
      if (event.xexpose.count == 0) Draw();
      break;
    case EnterNotify:
    case MotionNotify:
      pointerX_ = event.type == EnterNotify ? event.xcrossing.x_root : event.xmotion.x_root;
      pointerY_ = event.type == EnterNotify ? event.xcrossing.y_root : event.xmotion.y_root;
      if (event.type == EnterNotify) tipDue_ = NowMs() + kTipDelayMs;
      break;
    case LeaveNotify: HideTip(); break;
    case ButtonPress: HideTip(); break;
    case ButtonRelease:
      // As on Windows, the release acts: the left button's is the click, the right one's opens the menu.
      if (event.xbutton.button == Button1) {
        happened_.push_back({true, 0});
      } else if (event.xbutton.button == Button3 && !items_.empty() && !menuOpen_) {
        menuX_ = event.xbutton.x_root;
        menuY_ = event.xbutton.y_root;
        menuWanted_ = true;  // opened from the message processing, not inside the toolkit's handling
      }
      break;
    default: break;
  }
  return true;
}

void TrayIcon::OpenMenu() {
  if (!wanted_ || items_.empty() || menuOpen_) return;
  menuOpen_ = true;
  // The labels and items stay alive while the menu is open; "&" marks the access key.
  const std::vector<MenuItem> items = items_;
  labels_.clear();
  for (const MenuItem& item : items) labels_.push_back(Utf8FromText(item.text));
  std::vector<Fl_Menu_Item> menu(items.size() + 1);
  for (size_t i = 0; i < items.size(); ++i) {
    menu[i] = Fl_Menu_Item{};
    menu[i].text = labels_[i].c_str();
    menu[i].labelsize_ = kMessageTextSize;
    if (i + 2 == items.size()) menu[i].flags = FL_MENU_DIVIDER;  // the last item after a separator
  }
  menu.back() = Fl_Menu_Item{};
  // The toolkit adds the offset of the last event's window to the position: taken off here, the
  // menu opens at the pointer, on the root.
  const int x = menuX_ - (Fl::event_x_root() - Fl::event_x());
  const int y = menuY_ - (Fl::event_y_root() - Fl::event_y());
  // The toolkit grabs the pointer for its menu through a window of its own that is shown: with
  // the main window hidden, a window out of sight serves.
  Fl_Menu_Window anchor(-10, -10, 1, 1);
  anchor.set_override();
  anchor.end();
  if (Fl::first_window() == nullptr) anchor.show();
  const Fl_Menu_Item* picked = menu[0].popup(x, y);
  anchor.hide();
  if (picked != nullptr && wanted_) happened_.push_back({false, items[static_cast<size_t>(picked - menu.data())].id});
  menuOpen_ = false;
}

void TrayIcon::ShowTip() {
  if (!wanted_ || menuOpen_ || tip_.empty()) return;
  if (!tipWindow_) tipWindow_ = std::make_unique<TipWindow>();
  TipWindow& tip = *tipWindow_;
  tip.SetText(tip_);
  int sx = 0, sy = 0, sw = 0, sh = 0;
  Fl::screen_xywh(sx, sy, sw, sh, pointerX_, pointerY_);
  // Below the pointer, or above it at the bottom of the screen; inside the screen.
  int x = std::clamp(pointerX_ - tip.w() / 2, sx, std::max(sx, sx + sw - tip.w()));
  int y = pointerY_ + 20;
  if (y + tip.h() > sy + sh) y = pointerY_ - 20 - tip.h();
  tip.position(x, y);
  tip.show();
}

void TrayIcon::HideTip() {
  tipDue_ = UINT64_MAX;
  if (tipWindow_ && tipWindow_->shown()) tipWindow_->hide();
}

void TrayIcon::Draw() {
  Display* display = fl_display;
  const ProgramIcon picture = ProgramIconPixels();
  const int size = std::min(width_, height_);
  if (size <= 0 || picture.width <= 0 || picture.height <= 0) return;
  Visual* visual = DefaultVisual(display, fl_screen);
  const int depth = DefaultDepth(display, fl_screen);
  if (visual->c_class != TrueColor) return;  // the tray's background stays
  const Channel red(visual->red_mask), green(visual->green_mask), blue(visual->blue_mask);
  XImage* image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                               static_cast<unsigned>(size), static_cast<unsigned>(size), 32, 0);
  if (image == nullptr) return;
  image->data = static_cast<char*>(std::calloc(static_cast<size_t>(image->bytes_per_line) * size, 1));
  const int maskStride = (size + 7) / 8;
  std::string mask(static_cast<size_t>(maskStride) * size, '\0');
  // Each pixel is the average of the picture's pixels it covers, weighted by their opacity; a
  // pixel more than half opaque is drawn, the others show the tray.
  for (int y = 0; y < size; ++y) {
    const int y0 = y * picture.height / size, y1 = std::max(y0 + 1, (y + 1) * picture.height / size);
    for (int x = 0; x < size; ++x) {
      const int x0 = x * picture.width / size, x1 = std::max(x0 + 1, (x + 1) * picture.width / size);
      unsigned long r = 0, g = 0, b = 0, a = 0, count = 0;
      for (int py = y0; py < y1; ++py) {
        for (int px = x0; px < x1; ++px) {
          const unsigned char* p = picture.rgba + 4 * (static_cast<size_t>(py) * picture.width + px);
          r += p[0] * p[3];
          g += p[1] * p[3];
          b += p[2] * p[3];
          a += p[3];
          ++count;
        }
      }
      if (a * 2 < count * 255) continue;
      XPutPixel(image, x, y,
                red.Of(static_cast<unsigned>(r / a)) | green.Of(static_cast<unsigned>(g / a)) |
                    blue.Of(static_cast<unsigned>(b / a)));
      mask[static_cast<size_t>(y * maskStride + x / 8)] |= static_cast<char>(1 << (x % 8));
    }
  }
  const int left = (width_ - size) / 2, top = (height_ - size) / 2;
  Pixmap clip =
      XCreateBitmapFromData(display, icon_, mask.data(), static_cast<unsigned>(size), static_cast<unsigned>(size));
  GC gc = XCreateGC(display, icon_, 0, nullptr);
  XSetClipMask(display, gc, clip);
  XSetClipOrigin(display, gc, left, top);
  XPutImage(display, icon_, gc, image, 0, 0, left, top, static_cast<unsigned>(size), static_cast<unsigned>(size));
  XFreeGC(display, gc);
  XFreePixmap(display, clip);
  XDestroyImage(image);  // frees the pixels too
  XFlush(display);
}

}  // namespace irdesk::linux_backend
