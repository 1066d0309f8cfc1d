#include "app/window_hook.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "app/frm_main.h"
#include "app/program_state.h"
#include "platform/common/hid_interface.h"
#include "recognition/matcher.h"
#include "recognition/recognition_state.h"

namespace irdesk {

namespace {
constexpr size_t kHeaderSize = 12;  // DEV_BROADCAST_HDR

uint32_t ReadUint32(const uint8_t* bytes) {
  uint32_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Whether text contains part anywhere, the letters A to Z matching either case; no other
// character is folded, so no locale can make another name match.
bool ContainsIgnoringAsciiCase(std::u16string_view text, std::u16string_view part) {
  const auto found = std::search(text.begin(), text.end(), part.begin(), part.end(),
                                 [](char16_t a, char16_t b) { return AsciiLower(a) == AsciiLower(b); });
  return found != text.end() || part.empty();
}
}  // namespace

int16_t RegisterArrival(Handle window, Handle& devNotifyHandle) {
  uint8_t filter[kArrivalFilterSize] = {};  // class GUID and name all 0
  const uint32_t size = kArrivalFilterSize;
  const uint32_t type = kDbtDevtypDeviceInterface;
  std::memcpy(filter, &size, sizeof size);
  std::memcpy(filter + 4, &type, sizeof type);
  devNotifyHandle =
      Os().hooks.RegisterDeviceNotificationA(window, filter, kArrivalFilterSize, kDeviceNotifyAllInterfaceClasses);
  return devNotifyHandle != 0 ? -1 : 0;
}

bool IsReceiverArrival(const uint8_t* record) {
  if (record == nullptr) return false;
  uint8_t header[kHeaderSize];
  std::memcpy(header, record, kHeaderSize);
  if (ReadUint32(header + 4) != kDbtDevtypDeviceInterface) return false;

  uint8_t copy[kArrivalRecordMax] = {};  // the name field NUL-filled beforehand
  std::memcpy(copy, record, std::min<uint32_t>(ReadUint32(header), kArrivalRecordMax));
  // The name ends at its first NUL, or at the end of the copy when all 1024 bytes are used.
  const uint8_t* nameEnd = std::find(copy + kDeviceInterfaceNameOffset, copy + kArrivalRecordMax, 0);
  const std::string_view name(reinterpret_cast<const char*>(copy + kDeviceInterfaceNameOffset),
                              static_cast<size_t>(nameEnd - (copy + kDeviceInterfaceNameOffset)));
  // Windows 7 and later spell the receiver's interface \\?\HID#VID_10C4&PID_8253#...: the
  // same interface as \\?\HID#Vid_10c4&Pid_8253#...
  return ContainsIgnoringAsciiCase(Os().text.FromAnsi(name), kReceiverPathPrefix);
}

LResult IRDESK_CALLBACK HookProc(Handle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kWmTimer) {
    TickStep(Recognition());
  } else if (message == kWmDeviceChange && wParam == kDbtDeviceArrival) {
    FrmMain* const form = Program().HookForm;
    if (IsReceiverArrival(reinterpret_cast<const uint8_t*>(lParam)) && form != nullptr) {
      form->StartRead();
    }
  }
  return Os().hooks.CallWindowProcA(Program().PrevWndProc, window, message, wParam, lParam);
}

}  // namespace irdesk
