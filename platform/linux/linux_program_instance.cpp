#include "platform/linux/linux_program_instance.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/common/utf8.h"
#include "platform/linux/profile_file.h"

namespace irdesk::linux_backend {

std::vector<Text> LinuxProgramInstance::ProgramArguments() {
  std::vector<Text> arguments;
  std::optional<std::string> line = ReadWholeFile("/proc/self/cmdline");
  if (!line) return arguments;
  size_t start = line->find('\0');  // the program's name comes first
  while (start != std::string::npos && start + 1 < line->size()) {
    size_t end = line->find('\0', start + 1);
    if (end == std::string::npos) end = line->size();
    arguments.push_back(TextFromUtf8(std::string_view(*line).substr(start + 1, end - start - 1)));
    start = end;
  }
  return arguments;
}

LinuxProgramInstance::LinuxProgramInstance(EventLoop& loop, WindowForLaterStarts window) : window_(std::move(window)) {
  loop.AddDescriptors({[this](EventLoop::Look, std::vector<pollfd>& fds) {
                         if (instanceLock_.AnswerFd() >= 0) fds.push_back({instanceLock_.AnswerFd(), POLLIN, 0});
                       },
                       [this](EventLoop::Look, std::span<const pollfd> polled) {
                         if (polled.empty() || polled[0].revents == 0) return;
                         instanceLock_.AnswerWaiting([this] {
                           const bool shown = window_.showAtFront && window_.showAtFront();
                           return std::string(shown ? "shown " : "hidden ") + std::to_string(getpid()) + " " +
                                  (window_.displayName ? window_.displayName() : std::string());
                         });
                       }});
}

bool LinuxProgramInstance::AnotherInstanceRunning() { return instanceLock_.AnotherInstanceRunning(); }

std::optional<RunningCopy> LinuxProgramInstance::ShowRunningCopy() {
  const std::optional<std::string> answer = InstanceLock::AskHolder(2000);
  if (!answer) return std::nullopt;
  // "shown PID DISPLAY": the display may be empty (headless).
  const size_t pidStart = answer->find(' ');
  if (pidStart == std::string::npos) return std::nullopt;
  const size_t displayStart = answer->find(' ', pidStart + 1);
  const std::string state = answer->substr(0, pidStart);
  if (state != "shown" && state != "hidden") return std::nullopt;
  const std::string pid =
      answer->substr(pidStart + 1, displayStart == std::string::npos ? std::string::npos : displayStart - pidStart - 1);
  const std::string display = displayStart == std::string::npos ? std::string() : answer->substr(displayStart + 1);
  std::string where = "process " + pid;
  if (!display.empty()) where += " on display " + display;
  return RunningCopy{state == "shown", TextFromUtf8(where)};
}

void LinuxProgramInstance::ShowText(const Text& text, const Text&) {
  std::string out;
  for (char c : Utf8FromText(text)) {
    if (c != '\r') out += c;
  }
  if (out.empty() || out.back() != '\n') out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

}  // namespace irdesk::linux_backend
