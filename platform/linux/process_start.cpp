#include "platform/linux/process_start.h"

#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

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
    // Backslashes get no special treatment here, so "C:\a b\x.exe" -q gives C:\a b\x.exe as the
    // program.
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
        // A run of backslashes counts as escapes only when a quote follows it. Three and a quote
        // give one backslash and a literal quote; two and a quote give one backslash, and the
        // quote is left for the next turn to open or close a quoted part.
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
        // The quoted part stays open after a doubled quote, so "a""b c" is the single argument a"b
        // c.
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
    // Pushed even when empty, so that "" still counts as an argument.
    arguments.push_back(argument);
  }
  return arguments;
}

std::vector<std::string> SplitShellWords(std::string_view line, std::string* problem) {
  std::vector<std::string> words;
  // Words gathered before the error are dropped, so a caller never gets part of a line.
  auto fail = [&](const char* why) {
    if (problem != nullptr) *problem = why;
    return std::vector<std::string>();
  };
  // Cleared first so that a blank line, which also gives an empty result, can be told from a
  // failure.
  if (problem != nullptr) problem->clear();
  size_t i = 0;
  for (;;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) return words;
    std::string word;
    // Blanks end a word only here; the quote branches below consume their own text, blanks
    // included.
    while (i < line.size() && !IsBlank(line[i])) {
      const char c = line[i++];
      if (c == '\\') {
        if (i == line.size()) return fail("a backslash at the end");
        word.push_back(line[i++]);
      } else if (c == '\'') {
        const size_t close = line.find('\'', i);
        if (close == std::string_view::npos) return fail("an unclosed quote");
        word.append(line.substr(i, close - i));
        i = close + 1;
      } else if (c == '"') {
        for (;;) {
          if (i == line.size()) return fail("an unclosed quote");
          const char inside = line[i++];
          if (inside == '"') break;
          if (inside == '\\' && i < line.size() &&
              (line[i] == '$' || line[i] == '`' || line[i] == '"' || line[i] == '\\')) {
            word.push_back(line[i++]);
          } else {
            word.push_back(inside);
          }
        }
      } else {
        word.push_back(c);
      }
    }
    words.push_back(std::move(word));
  }
}

uint64_t ChildProcesses::Start(std::string_view commandLine) { return Start(SplitCommandLine(commandLine), {}); }

uint64_t ChildProcesses::Start(std::vector<std::string> arguments,
                               const std::vector<std::pair<std::string, std::string>>& environment,
                               std::string* failure) {
  Reap();
  const auto fail = [failure](const std::string& why) -> uint64_t {
    if (failure != nullptr) *failure = why;
    return 0;
  };
  if (arguments.empty() || arguments[0].empty()) return fail("no program name");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [given, value] : environment) replaced = replaced || given == name;
    if (!replaced) variables.emplace_back(text);
  }
  for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (const int error = posix_spawn_file_actions_init(&actions); error != 0) return fail(std::strerror(error));
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  // The program gets no signal blocked: this process blocks its stops to read them in its loop.
  posix_spawnattr_t attributes;
  if (const int error = posix_spawnattr_init(&attributes); error != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return fail(std::strerror(error));
  }
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  int result = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The C library reports the program's own exec failure here (a missing program: ENOENT).
  if (result != 0) return fail(std::strerror(result));
  // A child that has ended already still has its descriptor: it stays until the child is reaped.
  // The descriptor is close-on-exec.
  int pidfd = -1;
#ifdef SYS_pidfd_open
  pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#endif
  const uint64_t id = nextId_++;
  children_.push_back({id, pid, pidfd < 0 ? -1 : pidfd});
  return id;
}

bool ChildProcesses::Running(uint64_t id) {
  for (size_t i = 0; i < children_.size(); ++i) {
    if (children_[i].id == id) return !ReapChild(i);
  }
  return false;
}

ChildProcesses::~ChildProcesses() {
  // Children still running are neither stopped nor waited for; only their descriptors are closed.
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
  // waitpid gives 0 while the child runs. ECHILD means there is no such child left to wait for, so
  // the entry is dropped rather than asked about forever.
  if (done != child.pid && !(done < 0 && errno == ECHILD)) return false;
  if (child.pidfd >= 0) close(child.pidfd);
  children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(i));
  return true;
}

void ChildProcesses::Reap(std::span<const pollfd> polled) {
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
