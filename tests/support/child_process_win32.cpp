/*
 * Runs one child process and gathers its standard output through an anonymous pipe, together with
 * its exit code. The constructor keeps the process handle and the read end of the pipe; Wait
 * alternates Reap and Take, because a child that fills the pipe blocks until it is read. Output
 * returns the text gathered so far, and the destructor ends a child that still runs.
 */
#include <windows.h>

#include "tests/support/child_process.h"

namespace irdesk::test_support {

struct ChildProcess::Impl {
  HANDLE process = nullptr;
  HANDLE outRead = nullptr;
  std::optional<int> exitCode;
  std::string output;

  // Takes in what the pipe holds now (an anonymous pipe has no non-blocking mode: peek first).
  void Take() {
    while (outRead != nullptr) {
      DWORD available = 0;
      if (!PeekNamedPipe(outRead, nullptr, 0, nullptr, &available, nullptr)) {
        CloseHandle(outRead);  // broken: the child and everything it started have closed their end
        outRead = nullptr;
        return;
      }
      if (available == 0) return;
      char buffer[4096];
      DWORD got = 0;
      if (!ReadFile(outRead, buffer, available < sizeof buffer ? available : sizeof buffer, &got, nullptr)) return;
      output.append(buffer, got);
    }
  }

  // True once the child has ended, or when none was started. The exit code is kept, so later calls
  // do not ask Windows again.
  bool Reap(DWORD waitMs) {
    if (exitCode || process == nullptr) return true;
    if (WaitForSingleObject(process, waitMs) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    exitCode = static_cast<int>(code);
    return true;
  }
};

namespace {

// One argument as the C runtime of the child splits its command line again.
std::string Quoted(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes escape only before a quote: a"b becomes "a\"b", and one backslash before a quote
    // becomes three.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args)
    : impl_(std::make_unique<Impl>()) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outWrite = nullptr;
  if (!CreatePipe(&impl_->outRead, &outWrite, &inherit, 0)) {
    impl_->outRead = nullptr;
    return;
  }
  // Only the write end is for the child; the read end stays with this process.
  SetHandleInformation(impl_->outRead, HANDLE_FLAG_INHERIT, 0);
  std::string commandLine = Quoted(program);
  for (const std::string& arg : args) {
    commandLine += ' ';
    commandLine += Quoted(arg);
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = outWrite;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
    impl_->process = info.hProcess;
    CloseHandle(info.hThread);
  }
  // With this copy left open the pipe would never break, and Take could not see its end.
  CloseHandle(outWrite);
}

ChildProcess::~ChildProcess() {
  if (impl_->process != nullptr) {
    if (!impl_->Reap(0)) {
      TerminateProcess(impl_->process, 255);
      impl_->Reap(5000);
    }
    CloseHandle(impl_->process);
  }
  if (impl_->outRead != nullptr) CloseHandle(impl_->outRead);
}

bool ChildProcess::started() const { return impl_->process != nullptr; }

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds limit) {
  if (impl_->process == nullptr) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Each round waits up to 10 ms, so even a zero limit gives the child one chance. After a timeout
  // it keeps running, and Wait can be called again.
  while (!impl_->Reap(10)) {
    impl_->Take();
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
  }
  impl_->Take();
  return impl_->exitCode;
}

const std::string& ChildProcess::Output() {
  impl_->Take();
  return impl_->output;
}

}  // namespace irdesk::test_support
