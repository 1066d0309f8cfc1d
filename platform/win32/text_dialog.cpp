#include "platform/win32/text_dialog.h"

#include <vector>

namespace irdesk::win32 {
namespace {

// A dialog template in memory (DLGTEMPLATE and DLGITEMTEMPLATE records), for a dialog of the program
// that needs no resource file.
class DialogTemplate {
 public:
  DialogTemplate(DWORD style, short cx, short cy, const Text& title, WORD items) {
    Dword(style | DS_SETFONT);
    Dword(0);  // extended style
    words_.push_back(items);
    Coordinates(0, 0, cx, cy);
    words_.push_back(0);  // no menu
    words_.push_back(0);  // the default class
    String(title);
    words_.push_back(9);  // the font: 9 points
    String(u"Segoe UI");
  }

  // One control of a predefined class (0x80 button, 0x81 edit, 0x82 static).
  void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD classAtom, const Text& text) {
    if (words_.size() % 2 != 0) words_.push_back(0);  // every item starts on a DWORD
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);
    Coordinates(x, y, cx, cy);
    words_.push_back(id);
    words_.push_back(0xFFFF);
    words_.push_back(classAtom);
    String(text);
    words_.push_back(0);  // no creation data
  }

  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  void Dword(DWORD value) {
    words_.push_back(LOWORD(value));
    words_.push_back(HIWORD(value));
  }
  void Coordinates(short x, short y, short cx, short cy) {
    for (short value : {x, y, cx, cy}) words_.push_back(static_cast<WORD>(value));
  }
  void String(const Text& text) {
    words_.insert(words_.end(), text.begin(), text.end());
    words_.push_back(0);
  }

  std::vector<WORD> words_;  // allocated aligned for any record
};

constexpr WORD kButtonClass = 0x80;
constexpr WORD kEditClass = 0x81;
constexpr WORD kStaticClass = 0x82;
constexpr int kTextField = 100;
constexpr int kTextLimit = 254;  // no more than a value of Settings.ini holds

struct TextAnswer {
  Text initial;
  Text answer;
};

INT_PTR CALLBACK TextDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      auto* text = reinterpret_cast<TextAnswer*>(lParam);
      SendDlgItemMessageW(dialog, kTextField, EM_LIMITTEXT, kTextLimit, 0);
      SetDlgItemTextW(dialog, kTextField, Wide(text->initial));
      SetFocus(GetDlgItem(dialog, kTextField));
      return FALSE;  // the focus is set
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        auto* text = reinterpret_cast<TextAnswer*>(GetWindowLongPtrW(dialog, DWLP_USER));
        wchar_t buffer[kTextLimit + 1] = {};
        GetDlgItemTextW(dialog, kTextField, buffer, kTextLimit + 1);
        text->answer = reinterpret_cast<const char16_t*>(buffer);
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {  // Cancel, Escape and the close button
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace

bool AskTextInDialog(HWND owner, const Text& title, const Text& prompt, Text& answer) {
  // In dialog units: a prompt, the field, and OK and Cancel at the bottom right.
  DialogTemplate dialog(DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU, 220, 62, title, 4);
  dialog.Item(SS_LEFT, 7, 7, 206, 10, 0xFFFF, kStaticClass, prompt);
  dialog.Item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 19, 206, 14, kTextField, kEditClass, u"");
  dialog.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, 109, 41, 50, 14, IDOK, kButtonClass, u"OK");
  dialog.Item(BS_PUSHBUTTON | WS_TABSTOP, 163, 41, 50, 14, IDCANCEL, kButtonClass, u"Cancel");
  TextAnswer text{answer, {}};
  INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialog.Get(), owner, TextDialogProc,
                                           reinterpret_cast<LPARAM>(&text));
  if (result != IDOK) return false;
  answer = text.answer;
  return true;
}

}  // namespace irdesk::win32
