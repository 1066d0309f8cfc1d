#include "platform/linux/linux_program_instance.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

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

bool LinuxProgramInstance::AnotherInstanceRunning() { return instanceLock_.AnotherInstanceRunning(); }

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
