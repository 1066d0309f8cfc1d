// Puts the recorder (shutdown_recorder_win32.cpp) in the place of the shutdown tool in this Wine
// prefix, so that no test that presses "Off" can run the real one, and proves that it is in place
// by starting it the way the program does.
//
// Wine prefers its own builtin copy of the programs in system32 over a file put there, so the
// prefix is also told to load the native shutdown.exe (HKCU\Software\Wine\DllOverrides).
#pragma once

#include <windows.h>

#include <string>

#include "tests/support/file_bytes.h"
#include "tests/support/test_host.h"

namespace irdesk::e2e {

inline constexpr char kShutdownProgram[] = "c:\\windows\\system32\\shutdown.exe";
inline constexpr char kShutdownRecordVariable[] = "IRDESK_SHUTDOWN_RECORD";

using test_support::FileBytes;

inline bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Installs `recorder` as the shutdown tool and proves it by a probe run that writes to
// `probeRecord`. Empty when it is in place; else what went wrong (nothing may then press "Off").
inline std::string InstallShutdownRecorder(const std::string& recorder, const std::string& probeRecord) {
  std::string bytes = FileBytes(recorder);
  if (bytes.empty()) return "cannot read the recorder " + recorder;
  if (FileBytes(kShutdownProgram) != bytes && !CopyFileA(recorder.c_str(), kShutdownProgram, FALSE)) {
    return "cannot copy the recorder to " + std::string(kShutdownProgram) + ": error " + std::to_string(GetLastError());
  }
  if (FileBytes(kShutdownProgram) != bytes) return std::string(kShutdownProgram) + " is not the recorder";

  HKEY key = nullptr;
  static const char kNative[] = "native";
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\DllOverrides", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS ||
      RegSetValueExA(key, "shutdown.exe", 0, REG_SZ, reinterpret_cast<const BYTE*>(kNative), sizeof kNative) !=
          ERROR_SUCCESS) {
    if (key != nullptr) RegCloseKey(key);
    return "cannot tell Wine to load the native shutdown.exe";
  }
  RegCloseKey(key);

  // The probe: started as the program starts the tool, it must leave its line in the record.
  DeleteFileA(probeRecord.c_str());
  std::string line = std::string(kShutdownProgram) + " --irdesk-probe";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  BOOL started;
  {
    test_support::ScopedEnvironment record(kShutdownRecordVariable, probeRecord);
    started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
  }
  if (!started) return "cannot start " + line;
  DWORD waited = WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (waited != WAIT_OBJECT_0) return "the probe of the recorder did not end";
  std::string expected = "show=-1|" + line + "\r\n";
  std::string recorded = FileBytes(probeRecord);
  DeleteFileA(probeRecord.c_str());
  if (recorded != expected) return "the probe recorded '" + recorded + "', not '" + expected + "'";
  return {};
}

}  // namespace irdesk::e2e
