#include "receiver/read_thread.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/app_title.h"
#include "platform/common/hid_interface.h"
#include "receiver/message_pumping_wait.h"
#include "recognition/matcher.h"
#include "recognition/recognition_state.h"
#include "recognition/symbol_decoder.h"

namespace irdesk {
namespace {

constexpr uint32_t kInterfaceDataSize = 28;  // SP_DEVICE_INTERFACE_DATA on the 32-bit build
constexpr uint32_t kDetailDataSize = 5;      // SP_DEVICE_INTERFACE_DETAIL_DATA_A on the 32-bit build
constexpr uint32_t kAttributesSize = 12;     // HIDD_ATTRIBUTES
constexpr uint32_t kMaxDetailSize = 65536;   // far beyond any device path
constexpr uint8_t kFiller = 0xCC;
constexpr size_t kClearedBytes = 190;  // bytes 0..189 are cleared before every read
constexpr const char16_t kClassTerminate[] = u"Class_Terminate";

}  // namespace

std::shared_ptr<ReadThread> ReadThread::Create() { return std::make_shared<ReadThread>(Key{}); }

ReadThread::~ReadThread() { Class_Terminate(); }

void ReadThread::ConnectReadMess(ReadMessHandler handler) { readMess_ = std::move(handler); }

void ReadThread::DisconnectReadMess() { readMess_ = nullptr; }

void ReadThread::RaiseReadMess(const Text& Mess, const ButtonEvent* button) {
  // A copy: the handler may disconnect itself (and so destroy readMess_) while it runs.
  ReadMessHandler handler = readMess_;
  if (handler) handler(Mess, 1, button);
}

// ===== Stop and termination ======================================================================

void ReadThread::StopRead() {
  StopFlag = -1;
  Os().kernel.CancelIo(ReadHandle);
  Os().kernel.CloseHandle(WriteHandle);
  WriteHandle = 0;
  Os().kernel.CloseHandle(ReadHandle);
  ReadHandle = 0;
  Os().kernel.CloseHandle(ReadEvent);
  ReadEvent = 0;
}

void ReadThread::Class_Terminate() {
  try {
    RaiseReadMess(kClassTerminate);
  } catch (...) {
    // Nothing can receive a failure from a destructor.
  }
  StopRead();
}

// ===== Output reports ============================================================================

Text ReadThread::ToHex8(int32_t value) {
  uint32_t rest = static_cast<uint32_t>(value);
  Text text;
  if (rest < 10) {
    text = static_cast<char16_t>(u'0' + rest);
  } else {
    while (rest > 0) {
      const uint32_t digit = rest % 16;
      text.insert(text.begin(), static_cast<char16_t>(digit < 10 ? u'0' + digit : digit + 55));
      rest /= 16;
    }
  }
  while (text.size() < 8) text.insert(text.begin(), u'0');
  return text;
}

std::vector<uint8_t> ReadThread::HexToBytes(const Text& text) {
  auto digit = [](char16_t c) -> uint8_t {
    if (c >= u'0' && c <= u'9') return static_cast<uint8_t>(c - u'0');
    if (c >= u'A' && c <= u'F') return static_cast<uint8_t>(c - u'A' + 10);
    if (c >= u'a' && c <= u'f') return static_cast<uint8_t>(c - u'a' + 10);
    return 0;
  };
  const Text even = text.size() % 2 != 0 ? u"0" + text : text;
  std::vector<uint8_t> bytes(even.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(digit(even[2 * i]) * 16 + digit(even[2 * i + 1]));
  }
  return bytes;
}

void ReadThread::WriteReport(const uint8_t (&report)[kReportSize]) {
  uint32_t written = 0;
  LastResult = Os().kernel.WriteFile(WriteHandle, report, kReportSize, &written);
}

void ReadThread::SetBaud(int32_t BaudRate) {
  uint8_t report[kReportSize];
  std::memset(report, kFiller, sizeof report);
  report[0] = 0xFD;
  const std::vector<uint8_t> bytes = HexToBytes(ToHex8(BaudRate));  // always 4 bytes
  std::copy_n(bytes.begin(), 4, report + 1);
  WriteReport(report);
}

void ReadThread::SendCommand(Text cmdStr) {
  constexpr size_t kMaxCommand = kReportSize - 2;
  if (cmdStr.size() > kMaxCommand) {
    throw std::invalid_argument("SendCommand: the text has more than 62 characters");
  }
  std::string ansi;
  if (!Os().text.ToAnsi(cmdStr, ansi) || ansi.size() != cmdStr.size()) {
    throw std::invalid_argument("SendCommand: a character has no one-byte ANSI code");
  }
  uint8_t report[kReportSize];
  std::memset(report, kFiller, sizeof report);
  report[0] = 0x02;
  report[1] = static_cast<uint8_t>(ansi.size());
  std::memcpy(report + 2, ansi.data(), ansi.size());
  WriteReport(report);
}

// ===== Device discovery ==========================================================================

void ReadThread::OpenDevice() {
  DeviceSecurity.lpSecurityDescriptor = 0;
  DeviceSecurity.bInheritHandle = -1;
  DeviceSecurity.nLength = 12;

  Guid hidGuid;
  Os().kernel.HidD_GetHidGuid(&hidGuid);
  const Handle set = Os().kernel.SetupDiGetClassDevsA(&hidGuid, kDigcfPresent | kDigcfDeviceInterface);

  uint32_t memberIndex = 0;
  bool endOfList = false;
  bool found = false;
  std::string devicePath;
  HiddAttributes attributes;  // not cleared between candidates
  do {
    DeviceInterfaceData data;
    data.cbSize = kInterfaceDataSize;
    LastResult = Os().kernel.SetupDiEnumDeviceInterfaces(set, &hidGuid, memberIndex, &data);
    if (LastResult == 0) endOfList = true;
    if (LastResult != 0) {
      uint32_t requiredSize = 0;
      LastResult = Os().kernel.SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &requiredSize);
      if (requiredSize >= kDetailDataSize && requiredSize <= kMaxDetailSize) {
        // One byte more than asked for, all 0, so the path always ends with a NUL inside the buffer.
        std::vector<uint8_t> detail(static_cast<size_t>(requiredSize) + 1, 0);
        std::memcpy(detail.data(), &kDetailDataSize, 4);
        LastResult =
            Os().kernel.SetupDiGetDeviceInterfaceDetailA(set, &data, detail.data(), requiredSize, &requiredSize);
        const auto pathEnd = std::find(detail.begin() + 4, detail.end(), uint8_t{0});
        devicePath.assign(detail.begin() + 4, pathEnd);

        WriteHandle = Os().kernel.CreateFileA(devicePath.c_str(), kGenericRead | kGenericWrite,
                                              kFileShareRead | kFileShareWrite, &DeviceSecurity, kOpenExisting, 0);
        attributes.Size = kAttributesSize;
        LastResult = Os().kernel.HidD_GetAttributes(WriteHandle, &attributes);
        if (attributes.VendorID == kReceiverVendorId && attributes.ProductID == kReceiverProductId) {
          found = true;
        } else {
          found = false;
          LastResult = Os().kernel.CloseHandle(WriteHandle);
          WriteHandle = 0;
        }
      }
    }
    ++memberIndex;
  } while (!endOfList && !found);

  LastResult = Os().kernel.SetupDiDestroyDeviceInfoList(set);
  if (found) {
    ReadHandle =
        Os().kernel.CreateFileA(devicePath.c_str(), kGenericRead | kGenericWrite, kFileShareRead | kFileShareWrite,
                                &DeviceSecurity, kOpenExisting, kFileFlagOverlapped);
  } else {
    RaiseReadMess(kDeviceNotFound);
  }
}

// ===== Reading ===================================================================================

bool ReadThread::ReadReport(uint8_t (&buffer)[kReadBufferSize], uint32_t& received) {
  received = 0;
  if (ReadEvent == 0) ReadEvent = Os().kernel.CreateEventA(false, false, nullptr);
  if (ReadEvent == 0) {
    // Without an event nothing would tell when a read ends, so none is started (an earlier one
    // on ReadOverlapped could still be pending); waiting for window input keeps the loop from
    // spinning until the next pass tries again.
    LastResult = Os().kernel.MsgWaitForMultipleObjects(0, nullptr, false, kInfinite, kReadWaitWakeMask);
    Os().kernel.ProcessMessages();
    return false;
  }
  ReadOverlapped.Offset = 0;
  ReadOverlapped.OffsetHigh = 0;
  ReadOverlapped.hEvent = ReadEvent;
  uint32_t bytesRead = 0;
  LastResult = Os().kernel.ReadFile(ReadHandle, buffer, kReportSize, &bytesRead, &ReadOverlapped);
  // By address: StopRead inside the wait sets ReadEvent to 0, which ends the wait at its next pass.
  LastResult = WaitWithMessages(-1, &ReadEvent, 1);
  const bool signalled = LastResult == kWaitObject0;
  // Whatever ended the wait, only a read that completed with data delivered a report; one that
  // failed or was cancelled (an unplug, StopRead) left the cleared buffer, which is none.
  uint32_t bytes = 0;
  if (Os().kernel.OverlappedReadResult(&ReadOverlapped, &bytes)) received = bytes;
  return signalled;
}

void ReadThread::TerminalLoop() {
  RecognitionState& state = Recognition();
  while (StopFlag == 0) {
    std::memset(ReadBuffer, 0, kClearedBytes);
    uint32_t received = 0;
    ReadReport(ReadBuffer, received);
    if (received > 0 && ReadBuffer[1] != 0) {
      // The report's own payload only (bytes 2..63): bytes beyond the 64 read were never received.
      const size_t last = LastPayloadIndex(ReadBuffer, kReportSize);
      for (size_t i = 2; i <= last; ++i) {
        const char byte = static_cast<char>(ReadBuffer[i]);
        state.CurrentCode += Os().text.FromAnsi(std::string_view(&byte, 1));
      }
      // CurrentCode is empty again after the raise, also when the handler fails.
      struct Clear {
        Text& text;
        ~Clear() { text.clear(); }
      } clear{state.CurrentCode};
      RaiseReadMess(state.CurrentCode);
    }
    Os().kernel.ProcessMessages();
  }
}

void ReadThread::CodeLoop() {
  while (StopFlag == 0) {
    std::memset(ReadBuffer, 0, kClearedBytes);
    uint32_t received = 0;
    ReadReport(ReadBuffer, received);
    if (received > 0) ProcessCodeReport(ReadBuffer, sizeof ReadBuffer, Recognition(), [this] { MatchCode(); });
    Os().kernel.ProcessMessages();
  }
}

void ReadThread::MatchCode() {
  RecognitionState& state = Recognition();
  if (state.Capture.Take(state)) return;  // a button is being learned: nothing is matched
  irdesk::MatchCode(
      state, RepeatCount, [this](const Text& mess, const ButtonEvent* button) { RaiseReadMess(mess, button); },
      Os().text, [](const Text& description) { Os().window.MessageBox(description, kAppTitle, BoxKind::kError); });
}

// ===== Start =====================================================================================

void ReadThread::StartRead(int32_t BaudRate) {
  // Keeps this receiver alive until the loop has ended, whatever happens to the owner's reference.
  const std::shared_ptr<ReadThread> self = shared_from_this();
  OpenDevice();
  SetBaud(BaudRate);
  if (BaudRate == kCodeBaud) {
    CodeLoop();
  } else {
    TerminalLoop();
  }
}

}  // namespace irdesk
