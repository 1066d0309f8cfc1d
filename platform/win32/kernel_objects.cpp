/*
 * Carries out file, event, wait and message calls with Win32 and remembers which handles need
 * special treatment. CreateFileA records connections to irsim and handles opened for overlapped
 * I/O; HidD_GetAttributes and WriteFile depend on those records, and CloseHandle removes them. The
 * wait and the pump belong together: the wait notes a signalled file watch and reports it as
 * input, and the caller must then run ProcessMessages to have the change delivered.
 */
#include "platform/win32/kernel_objects.h"

#include <string>
#include <vector>

#include "platform/win32/irsim_client.h"

namespace irdesk::win32 {

// --- Files and devices ----------------------------------------------------------------------------

Handle Win32KernelObjects::CreateFileA(const char* path, uint32_t access, uint32_t share, SecurityAttributes* security,
                                       uint32_t disposition, uint32_t flagsAndAttributes) {
  // Of the caller's record, only the inherit flag is passed on; a null record stays null.
  SECURITY_ATTRIBUTES attributes = {};
  SECURITY_ATTRIBUTES* attributesIn = nullptr;
  if (security != nullptr) {
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = nullptr;  // addresses do not cross the boundary
    attributes.bInheritHandle = security->bInheritHandle != 0;
    attributesIn = &attributes;
  }
  // Worked out anew at each open, so the path must equal, character for character, what
  // SimulatorPipePath returns now. A null path skips the comparison and goes to the system call.
  std::string simulator = path != nullptr ? SimulatorPipePath() : std::string();
  bool isSimulator = !simulator.empty() && simulator == path;
  HANDLE file = isSimulator
                    ? ConnectSimulator(simulator, access, share, attributesIn, disposition, flagsAndAttributes)
                    : ::CreateFileA(path, access, share, attributesIn, disposition, flagsAndAttributes, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kInvalidHandle;
  Handle handle = FromWin(file);
  if (isSimulator) discovery_.AddSimulatorConnection(handle);
  if ((flagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0) overlappedFiles_.insert(handle);
  return handle;
}

int32_t Win32KernelObjects::ReadFile(Handle file, uint8_t* buffer, uint32_t size, uint32_t* bytesRead,
                                     Overlapped* overlapped) {
  // With a record, the read is handed to reads_; without one, it blocks until it is done.
  if (overlapped != nullptr) return reads_.Read(ToWin(file), buffer, size, bytesRead, overlapped);
  DWORD read = 0;
  BOOL ok = ::ReadFile(ToWin(file), buffer, size, &read, nullptr);
  if (bytesRead != nullptr) *bytesRead = read;
  return Result(ok);
}

int32_t Win32KernelObjects::WriteFile(Handle file, const uint8_t* buffer, uint32_t size, uint32_t* bytesWritten) {
  DWORD written = 0;
  // The handle's entry from CreateFileA decides how to write: an overlapped handle needs an
  // OVERLAPPED record even though this call waits for the end.
  BOOL ok = WriteAndWait(ToWin(file), buffer, size, &written, overlappedFiles_.count(file) != 0);
  if (bytesWritten != nullptr) *bytesWritten = written;
  return Result(ok);
}

BOOL WriteAndWait(HANDLE file, const void* buffer, DWORD size, DWORD* written, bool overlapped) {
  if (!overlapped) return ::WriteFile(file, buffer, size, written, nullptr);
  OVERLAPPED record = {};
  // The write gets its own manual-reset event. Without it, GetOverlappedResult would wait on the
  // file handle, which a read finishing on the same handle can signal too.
  record.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // The write may finish at once or be pending; a pending one is waited for here, so record and
  // buffer stay valid until the system is done with them.
  BOOL ok = record.hEvent != nullptr &&
            (::WriteFile(file, buffer, size, written, &record) ||
             (GetLastError() == ERROR_IO_PENDING && GetOverlappedResult(file, &record, written, TRUE)));
  // Saved because closing the event may change the last error.
  DWORD error = GetLastError();
  if (record.hEvent != nullptr) ::CloseHandle(record.hEvent);
  SetLastError(error);
  return ok;
}

int32_t Win32KernelObjects::CloseHandle(Handle handle) {
  BOOL ok = ::CloseHandle(ToWin(handle));
  DWORD error = GetLastError();
  // The value may now be given to another object: forget what it was.
  discovery_.ForgetHandle(handle);
  overlappedFiles_.erase(handle);
  reads_.FreeFinished();
  // The clean-up above may have changed the last error; the caller gets the one that belongs to
  // the close.
  SetLastError(error);
  return Result(ok);
}

// --- Events, the wait, the message pump -----------------------------------------------------------

Handle Win32KernelObjects::CreateEventA(bool manualReset, bool initialState, const char* name) {
  return FromWin(::CreateEventA(nullptr, manualReset, initialState, name));
}

int32_t Win32KernelObjects::MsgWaitForMultipleObjects(uint32_t count, const Handle* handles, bool waitAll,
                                                      uint32_t milliseconds, uint32_t wakeMask) {
  std::vector<HANDLE> real(count);
  for (uint32_t i = 0; i < count; ++i) real[i] = ToWin(handles[i]);
  // The file watches come after the caller's handles, which so keep their priority; a signalled
  // one is input for the caller (the result count), served by ProcessMessages.
  const bool watches = !waitAll && (wakeMask & QS_POSTMESSAGE) != 0 && files_.WatchCount() != 0 &&
                       count + files_.WatchCount() < MAXIMUM_WAIT_OBJECTS;
  // The watches stay out of a waitAll wait, which would then need them signalled as well, and out
  // of one where the sum would reach MAXIMUM_WAIT_OBJECTS (64), since this call takes at most 63
  // handles.
  if (watches) files_.AppendChangeHandles(real);
  DWORD result =
      ::MsgWaitForMultipleObjects(static_cast<DWORD>(real.size()), real.data(), waitAll, milliseconds, wakeMask);
  // With 2 caller handles and 3 watches, results 2 to 4 mean a watch and 5 means window input;
  // both are returned as 2. Results 0 and 1, a timeout and a failure pass unchanged.
  if (watches && result >= WAIT_OBJECT_0 + count && result < WAIT_OBJECT_0 + real.size()) {
    files_.NoteChangeSignalled();
    result = WAIT_OBJECT_0 + count;
  } else if (watches && result == WAIT_OBJECT_0 + real.size()) {
    result = WAIT_OBJECT_0 + count;  // input: the caller's count, whatever was added
  }
  return static_cast<int32_t>(result);  // WAIT_FAILED (0xFFFFFFFF) becomes kWaitFailed (-1)
}

void Win32KernelObjects::ProcessMessages() {
  MSG message;
  // The null window takes in messages for all windows of this thread, including the hidden one
  // that receives socket events.
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) continue;  // like DoEvents: nothing here ends on it
    if (arrivals_.IsNotice(message.message)) {
      // Turned into the arrival before any window procedure (and so any hook) sees it.
      arrivals_.Deliver(message.hwnd, message.wParam);
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  // Runs even when the queue was empty, as a wait ended by a watch leaves no message behind.
  files_.DispatchChanges();
}

}  // namespace irdesk::win32
