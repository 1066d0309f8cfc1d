#include "platform/win32/overlapped_reads.h"

namespace irdesk::win32 {
namespace {

// NTSTATUS values of an OVERLAPPED's Internal (ntstatus.h, which clashes with windows.h).
constexpr ULONG_PTR kStatusSuccess = 0;
constexpr ULONG_PTR kStatusUnsuccessful = 0xC0000001u;

}  // namespace

OverlappedReads::~OverlappedReads() {
  // A record whose read is still pending may yet be written by the system: it is left allocated.
  for (auto& read : reads_)
    if (read.second.overlapped != nullptr && !HasOverlappedIoCompleted(read.second.overlapped.get()))
      (void)read.second.overlapped.release();
  for (auto& read : retiredReads_)
    if (!HasOverlappedIoCompleted(read.get())) (void)read.release();
}

OVERLAPPED& OverlappedReads::RealOverlapped(const Overlapped* record) {
  FreeFinished();
  RealRead& read = reads_[record];
  std::unique_ptr<OVERLAPPED>& real = read.overlapped;
  // A read still pending on this record (the caller broke the contract, or reuses the record's
  // address after freeing it): the system may still write into the old OVERLAPPED, so it lives on
  // until that read has ended.
  if (real != nullptr && !HasOverlappedIoCompleted(real.get())) retiredReads_.push_back(std::move(real));
  if (real == nullptr) real = std::make_unique<OVERLAPPED>();
  *real = OVERLAPPED{};
  read.collected = false;
  return *real;
}

void OverlappedReads::FreeFinished() {
  for (auto read = reads_.begin(); read != reads_.end();) {
    const OVERLAPPED* real = read->second.overlapped.get();
    if (real == nullptr || (read->second.collected && HasOverlappedIoCompleted(real))) {
      read = reads_.erase(read);
    } else {
      ++read;
    }
  }
  for (size_t i = 0; i < retiredReads_.size();) {
    if (HasOverlappedIoCompleted(retiredReads_[i].get())) {
      retiredReads_[i] = std::move(retiredReads_.back());
      retiredReads_.pop_back();
    } else {
      ++i;
    }
  }
}

int32_t OverlappedReads::Read(HANDLE file, uint8_t* buffer, uint32_t size, uint32_t* bytesRead,
                              Overlapped* overlapped) {
  DWORD read = 0;
  OVERLAPPED& real = RealOverlapped(overlapped);
  real.Offset = overlapped->Offset;
  real.OffsetHigh = overlapped->OffsetHigh;
  real.hEvent = ToWin(overlapped->hEvent);
  BOOL ok = ::ReadFile(file, buffer, size, &read, &real);
  DWORD error = GetLastError();
  // A read that failed at once leaves the record as ReadFile set it before the call (pending) or
  // as zeroed here (success). Nothing writes it any more: marked failed, it tells Outcome the truth
  // and can be freed like every ended read.
  if (!ok && error != ERROR_IO_PENDING) real.Internal = kStatusUnsuccessful;
  // The status as it stands now: STATUS_PENDING while pending, else the final status and count.
  overlapped->Internal = static_cast<uint32_t>(real.Internal);
  overlapped->InternalHigh = static_cast<uint32_t>(real.InternalHigh);
  if (bytesRead != nullptr) *bytesRead = ok ? read : 0;
  SetLastError(error);
  return Result(ok);
}

bool OverlappedReads::Outcome(const Overlapped* overlapped, uint32_t* bytesRead) {
  bool completed = false;
  DWORD bytes = 0;
  auto found = reads_.find(overlapped);
  if (found != reads_.end() && found->second.overlapped != nullptr) {
    const OVERLAPPED& real = *found->second.overlapped;
    found->second.collected = true;  // the record may go once the read has ended
    // What GetOverlappedResult reads without waiting: the status, then the count.
    if (HasOverlappedIoCompleted(&real) && real.Internal == kStatusSuccess) {
      completed = true;
      bytes = static_cast<DWORD>(real.InternalHigh);
    }
  }
  if (bytesRead != nullptr) *bytesRead = bytes;
  return completed;
}

}  // namespace irdesk::win32
