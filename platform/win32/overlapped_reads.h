// The overlapped reads of the Windows kernel objects: the real OVERLAPPED behind each caller's
// Overlapped record.
//
// The real record is kept alive while its read may be pending and, once the read has ended, until
// the caller has asked how it ended (Outcome) or starts the next read on the record: a handler that
// closes the file meanwhile (StopRead inside the read wait) must not take the outcome away.
#pragma once

#include "platform/win32/windows_api.h"

#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/kernel_objects.h"

namespace irdesk::win32 {

class OverlappedReads {
 public:
  OverlappedReads() = default;
  ~OverlappedReads();  // a record whose read is still pending stays allocated
  OverlappedReads(const OverlappedReads&) = delete;
  OverlappedReads& operator=(const OverlappedReads&) = delete;

  // ReadFile with the caller's record: starts the read on a fresh real record and gives the caller
  // the status as it stands (KernelObjects::ReadFile).
  int32_t Read(HANDLE file, uint8_t* buffer, uint32_t size, uint32_t* bytesRead, Overlapped* overlapped);
  // KernelObjects::OverlappedReadResult.
  bool Outcome(const Overlapped* overlapped, uint32_t* bytesRead);
  // Frees the records of ended reads whose outcome has been asked for, and of retired reads that
  // have ended.
  void FreeFinished();

 private:
  struct RealRead {
    std::unique_ptr<OVERLAPPED> overlapped;
    bool collected = false;  // Outcome has been asked since the read started
  };
  OVERLAPPED& RealOverlapped(const Overlapped* record);

  std::unordered_map<const Overlapped*, RealRead> reads_;
  std::vector<std::unique_ptr<OVERLAPPED>> retiredReads_;  // replaced while still pending
};

}  // namespace irdesk::win32
