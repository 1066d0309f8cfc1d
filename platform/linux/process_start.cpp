#include "platform/linux/process_start.h"

#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace irdesk::linux_backend {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> arguments;
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i == line.size()) return arguments;

  // The program name: no escapes; quotes only group.
  std::string program;
  bool quoted = false;
  for (; i < line.size() && (quoted || !IsBlank(line[i])); ++i) {
    if (line[i] == '"') {
      quoted = !quoted;
    } else {
      program.push_back(line[i]);
    }
  }
  arguments.push_back(program);

  for (;;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) break;
    std::string argument;
    quoted = false;
    while (i < line.size() && (quoted || !IsBlank(line[i]))) {
      if (line[i] == '\\') {
        size_t count = 0;
        while (i < line.size() && line[i] == '\\') {
          ++count;
          ++i;
        }
        if (i < line.size() && line[i] == '"') {
          argument.append(count / 2, '\\');
          if (count % 2 == 1) {
            argument.push_back('"');
            ++i;
          }
        } else {
          argument.append(count, '\\');
        }
      } else if (line[i] == '"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          argument.push_back('"');
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        argument.push_back(line[i++]);
      }
    }
    arguments.push_back(argument);
  }
  return arguments;
}

bool ChildProcesses::Start(std::string_view commandLine) {
  Reap();
  std::vector<std::string> arguments = SplitCommandLine(commandLine);
  if (arguments.empty() || arguments[0].empty()) return false;
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  pid_t pid = 0;
  int result = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0) return false;
  // A child that has ended already still has its descriptor: it stays until the child is reaped.
  // The descriptor is close-on-exec.
  int pidfd = -1;
#ifdef SYS_pidfd_open
  pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#endif
  children_.push_back({pid, pidfd < 0 ? -1 : pidfd});
  return true;
}

ChildProcesses::~ChildProcesses() {
  Reap();
  for (const Child& child : children_) {
    if (child.pidfd >= 0) close(child.pidfd);
  }
}

void ChildProcesses::AddPollFds(std::vector<pollfd>& fds) const {
  for (const Child& child : children_) {
    if (child.pidfd >= 0) fds.push_back({child.pidfd, POLLIN, 0});
  }
}

bool ChildProcesses::ReapChild(size_t i) {
  Child& child = children_[i];
  pid_t done = waitpid(child.pid, nullptr, WNOHANG);
  if (done != child.pid && !(done < 0 && errno == ECHILD)) return false;
  if (child.pidfd >= 0) close(child.pidfd);
  children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(i));
  return true;
}

void ChildProcesses::Reap(const std::vector<pollfd>& polled) {
  for (size_t i = 0; i < children_.size();) {
    bool ask = children_[i].pidfd < 0;
    // Matched by descriptor: polled may hold other sources too, in any order.
    for (const pollfd& entry : polled) {
      if (entry.fd == children_[i].pidfd && entry.revents != 0) ask = true;
    }
    if (!ask || !ReapChild(i)) ++i;
  }
}

void ChildProcesses::Reap() {
  for (size_t i = 0; i < children_.size();) {
    if (!ReapChild(i)) ++i;
  }
}

}  // namespace irdesk::linux_backend
