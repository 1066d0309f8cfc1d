#include "platform/linux/modal_boxes.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <string>

#include "platform/common/utf8.h"
#include "platform/linux/text_output.h"

namespace irdesk::linux_backend {
namespace {

// The text of a message box, drawn without FLTK's "@" symbols, wrapped to the width.
class MessageText : public Fl_Widget {
 public:
  MessageText(int x, int y, int w, int h, std::string text) : Fl_Widget(x, y, w, h), text_(std::move(text)) {}
  void draw() override {
    fl_font(FL_HELVETICA, kMessageTextSize);
    fl_color(FL_FOREGROUND_COLOR);
    fl_draw(text_.c_str(), x(), y(), w(), h(), Fl_Align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_WRAP | FL_ALIGN_INSIDE),
            nullptr, 0);
  }

 private:
  std::string text_;
};

void HideWindow(Fl_Widget*, void* window) { static_cast<Fl_Window*>(window)->hide(); }

// The answer of the text dialog: OK sets accepted; every way of closing hides the window.
struct TextDialog {
  Fl_Window* window = nullptr;
  bool accepted = false;
};

void AcceptText(Fl_Widget*, void* dialog) {
  auto* text = static_cast<TextDialog*>(dialog);
  text->accepted = true;
  text->window->hide();
}

void CancelText(Fl_Widget*, void* dialog) { static_cast<TextDialog*>(dialog)->window->hide(); }

// Shows box as a modal dialog in the middle of the first screen, gives focus (when there is one)
// the keyboard, and pumps until the box is closed or pump says it must go.
void RunModal(Fl_Window& box, Fl_Widget* focus, const std::function<bool()>& pump) {
  box.set_modal();
  int sx = 0, sy = 0, sw = 0, sh = 0;
  Fl::screen_xywh(sx, sy, sw, sh, 0);
  box.position(sx + (sw - box.w()) / 2, sy + (sh - box.h()) / 2);
  box.show();
  if (focus != nullptr) focus->take_focus();
  while (box.shown()) {
    if (!pump()) box.hide();
  }
}

}  // namespace

void ShowMessageBox(const Text& text, const Text& title, BoxKind kind, const std::function<bool()>& pump) {
  std::string caption = Utf8FromText(title);
  std::string body = WithoutCr(Utf8FromText(text));
  constexpr int kMargin = 16, kButtonWidth = 90, kButtonHeight = 28, kTextWidth = 420, kIconSize = 44;
  fl_font(FL_HELVETICA, kMessageTextSize);
  int textWidth = kTextWidth, textHeight = 0;
  fl_measure(body.c_str(), textWidth, textHeight, 0);
  textWidth = std::max(textWidth, kButtonWidth);
  textHeight = std::max(textHeight, kIconSize);
  const int textLeft = kMargin + kIconSize + kMargin;
  int w = textLeft + textWidth + kMargin;
  int h = textHeight + kButtonHeight + 3 * kMargin;

  Fl_Window box(w, h);
  box.copy_label(caption.c_str());
  // The icon of the kind, drawn as FLTK's own boxes draw theirs: "i" for a fact, "!" on yellow for
  // a warning and on red for a failure.
  auto* icon = new Fl_Box(kMargin, kMargin, kIconSize, kIconSize, kind == BoxKind::kInformation ? "i" : "!");
  icon->box(FL_THIN_UP_BOX);
  icon->labelfont(FL_TIMES_BOLD);
  icon->labelsize(30);
  icon->color(kind == BoxKind::kError ? FL_RED : kind == BoxKind::kWarning ? FL_YELLOW : FL_WHITE);
  icon->labelcolor(kind == BoxKind::kError ? FL_WHITE : kind == BoxKind::kWarning ? FL_BLACK : FL_BLUE);
  new MessageText(textLeft, kMargin, textWidth, textHeight, body);
  auto* ok =
      new Fl_Return_Button((w - kButtonWidth) / 2, h - kMargin - kButtonHeight, kButtonWidth, kButtonHeight, "OK");
  ok->callback(HideWindow, &box);
  box.callback(HideWindow, &box);  // the close button and Escape
  box.end();
  RunModal(box, nullptr, pump);
}

bool AskTextInDialog(const Text& title, const Text& prompt, Text& answer, const std::function<bool()>& pump) {
  constexpr int kMargin = 16, kButtonWidth = 90, kButtonHeight = 28, kInputHeight = 28, kWidth = 380;
  std::string caption = Utf8FromText(title);
  std::string question = Utf8FromText(prompt);
  std::string initial = Utf8FromText(answer);
  const int h = kMargin + kMessageTextSize + 8 + kInputHeight + kMargin + kButtonHeight + kMargin;

  Fl_Window box(kWidth, h);
  box.copy_label(caption.c_str());
  TextDialog dialog{&box, false};
  auto* label = new Fl_Box(kMargin, kMargin, kWidth - 2 * kMargin, kMessageTextSize + 4);
  label->label(question.c_str());
  label->labelsize(kMessageTextSize);
  label->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  auto* input = new Fl_Input(kMargin, kMargin + kMessageTextSize + 8, kWidth - 2 * kMargin, kInputHeight);
  input->textsize(kMessageTextSize);
  input->maximum_size(254);  // no more than a value of Settings.ini holds
  input->value(initial.c_str());
  const int buttonsY = h - kMargin - kButtonHeight;
  auto* ok = new Fl_Return_Button(kWidth - 2 * (kMargin + kButtonWidth) + kMargin, buttonsY, kButtonWidth,
                                  kButtonHeight, "OK");
  ok->callback(AcceptText, &dialog);
  auto* cancel = new Fl_Button(kWidth - kMargin - kButtonWidth, buttonsY, kButtonWidth, kButtonHeight, "Cancel");
  cancel->callback(CancelText, &dialog);
  box.callback(CancelText, &dialog);  // the close button and Escape
  box.end();
  RunModal(box, input, pump);
  if (dialog.accepted) answer = TextFromUtf8(input->value());
  return dialog.accepted;
}

}  // namespace irdesk::linux_backend
