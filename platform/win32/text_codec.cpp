#include "platform/win32/text_codec.h"

namespace irdesk::win32 {

bool Win32TextCodec::ToAnsi(const Text& text, std::string& out) {
  if (text.empty()) {
    out.clear();
    return true;
  }
  int length = static_cast<int>(text.size());
  UINT codePage = GetACP();
  // UTF-8 as the ANSI code page takes neither flag; everything but a lone surrogate maps.
  bool utf8 = codePage == CP_UTF8;
  DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* usedDefaultOut = utf8 ? nullptr : &usedDefault;
  int bytes = WideCharToMultiByte(codePage, flags, Wide(text), length, nullptr, 0, nullptr, usedDefaultOut);
  if (bytes <= 0 || usedDefault) return false;
  std::string converted(static_cast<size_t>(bytes), '\0');
  bytes = WideCharToMultiByte(codePage, flags, Wide(text), length, converted.data(), bytes, nullptr, usedDefaultOut);
  if (bytes <= 0 || usedDefault) return false;
  converted.resize(static_cast<size_t>(bytes));
  out = std::move(converted);
  return true;
}

Text Win32TextCodec::FromAnsi(std::string_view bytes) {
  if (bytes.empty()) return {};
  int length = static_cast<int>(bytes.size());
  int chars = MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, nullptr, 0);
  if (chars <= 0) return {};
  Text text(static_cast<size_t>(chars), u'\0');
  chars = MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, reinterpret_cast<wchar_t*>(text.data()), chars);
  text.resize(static_cast<size_t>(chars > 0 ? chars : 0));
  return text;
}

}  // namespace irdesk::win32
