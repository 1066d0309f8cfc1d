// ReadThread: the receiver object. One instance stands for one period of reading from the USB
// infrared receiver: StartRead opens the device, sends the baud configuration report and runs a
// read loop (CodeLoop for 4800 baud, TerminalLoop otherwise) until StopRead.
//
// No thread is created: everything runs on the calling (window) thread. The read loop processes
// window messages inside every wait and after every pass, so every other handler of the program
// runs nested inside StartRead, StopRead included.
//
// Lifetime: receivers live in a std::shared_ptr (Create). StartRead holds a reference to its own
// object while it runs, so the owner may drop its reference from a handler inside the loop.
// Destruction raises "Class_Terminate" and runs StopRead a second time, so the backend must still be
// installed when the last reference goes.
//
// Handles are set to 0 the moment they are closed, so a second StopRead, the baud report after a
// rejected candidate, and a suspended wait of a stopped receiver never use a closed value, which
// the system may have given to another object. The read event is created without a name: a named
// event could be signalled by any other program of the session and start a second read on
// ReadOverlapped while one is pending.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/os.h"
#include "recognition/button_event.h"

namespace irdesk {

// The handler of ReadMess(Mess, m_ID), told besides which button a button or repeat line stands for
// (button null for every other message). A failure is an exception derived from std::exception;
// it comes back out of the raise to the raising code.
using ReadMessHandler = std::function<void(const Text& Mess, int16_t m_ID, const ButtonEvent* button)>;

// What the receiver raises when it finds no receiver. It ends its line, as every line of the log
// does.
inline constexpr char16_t kDeviceNotFound[] = u" Device not found.\r\n";

class ReadThread : public std::enable_shared_from_this<ReadThread> {
  struct Key {};  // only Create makes receivers, so that each one is owned by a shared_ptr

 public:
  static constexpr size_t kReadBufferSize = 191;
  static constexpr uint32_t kReportSize = 64;
  static constexpr int32_t kCodeBaud = 4800;  // the baud value that runs CodeLoop

  // A new receiver: every member zero, no handler connected.
  static std::shared_ptr<ReadThread> Create();
  explicit ReadThread(Key) {}
  // Class_Terminate.
  ~ReadThread();
  ReadThread(const ReadThread&) = delete;
  ReadThread& operator=(const ReadThread&) = delete;

  // The event ReadMess: one connected handler (a new one replaces the old); raised with m_ID 1,
  // delivered synchronously, dropped when none is connected.
  void ConnectReadMess(ReadMessHandler handler);
  void DisconnectReadMess();

  // Sends the command report: 02, the number of characters, their ANSI codes, CC up to byte 63.
  // Throws std::invalid_argument, writing nothing, for a text of more than 62 characters or with a
  // character that has no one-byte ANSI code. The write's result goes to LastResult.
  void SendCommand(Text cmdStr);
  // Opens the device (a not-found receiver goes on), sends the baud report and runs CodeLoop when
  // BaudRate is 4800, TerminalLoop otherwise, until StopRead. Call once per receiver. A failure of
  // a ReadMess handler raised by the device search or the terminal loop ends the call with that
  // exception.
  void StartRead(int32_t BaudRate);
  // Sets StopFlag, cancels the pending read, closes the write handle, the read handle and the
  // event, setting each to 0. Results are ignored; LastResult is untouched. Returns at once; the
  // read loop ends at its next test of StopFlag. Safe to call any number of times.
  void StopRead();

 private:
  friend struct ReadThreadProbe;  // tests reach the private operations through it

  // The bytes of a text of hexadecimal digits, leftmost pair first ("0" in front of an odd length);
  // element 0 holds what the design calls byte 1. Only ever given ToHex8's output.
  static std::vector<uint8_t> HexToBytes(const Text& text);
  // The value in 8 upper-case hexadecimal digits; a negative value gives its 32-bit two's
  // complement (-1 gives FFFFFFFF).
  static Text ToHex8(int32_t value);
  // Sends the baud configuration report: FD, BaudRate most significant byte first, CC up to byte 63.
  void SetBaud(int32_t BaudRate);
  // Starts one overlapped 64-byte read into buffer and waits for its event while processing window
  // messages. True when the wait ended because the event was signalled. received: the bytes the
  // read delivered when it completed successfully, else 0 (it failed, was cancelled or is still
  // pending, or no read was started); only then does buffer hold a report. When the event cannot
  // be created, no read is started: one wait for window input only, one pass of message
  // processing, then false (the next call tries to create the event again).
  bool ReadReport(uint8_t (&buffer)[kReadBufferSize], uint32_t& received);
  // The destructor's step: raises "Class_Terminate" (a failure of the handler cannot leave a
  // destructor and is dropped), then StopRead.
  void Class_Terminate();
  // The read loops. Each pass processes the buffer only when its read completed with data: a
  // failed or cancelled read (an unplug, StopRead) is no report. The terminal step takes at most
  // the report's own payload, bytes 2..63, whatever the count byte says.
  void TerminalLoop();
  void CodeLoop();
  // The matcher for this receiver's RepeatCount; while a button is learned, the code capture of
  // the recognition state takes its calls instead.
  void MatchCode();
  // Finds the first present HID interface with vendor 0x10C4 and product 0x8253 and opens it for
  // writing and (overlapped) reading; raises " Device not found." when there is none. A rejected
  // candidate's WriteHandle is set back to 0 after its close; a candidate whose size query gives
  // no required size of at least 5 (or one beyond any path, over 64 KiB) is skipped.
  void OpenDevice();

  void RaiseReadMess(const Text& Mess, const ButtonEvent* button = nullptr);
  void WriteReport(const uint8_t (&report)[kReportSize]);

  // Members, in the design's order.
  int16_t StopFlag = 0;
  Handle ReadEvent = 0;
  int32_t LastResult = 0;
  SecurityAttributes DeviceSecurity{};
  Overlapped ReadOverlapped{};
  Handle WriteHandle = 0;
  Handle ReadHandle = 0;
  uint8_t ReadBuffer[kReadBufferSize] = {};
  int16_t RepeatCount = 0;

  ReadMessHandler readMess_;
};

}  // namespace irdesk
