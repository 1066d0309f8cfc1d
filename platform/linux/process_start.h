// Starting other programs from a Windows-style command line, without a shell, and reaping them.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace irdesk::linux_backend {

// The arguments of a command line, split as a Windows program's start-up code splits it: blanks
// (space, tab) separate arguments outside double quotes; a double quote starts or ends a quoted
// part and is removed; inside a quoted part "" is one literal quote; 2n backslashes before a quote
// give n backslashes, 2n+1 give n and a literal quote; other backslashes are literal. The first
// argument (the program) is read without escapes: up to the next blank, or between quotes.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// The words of a command line as a POSIX shell splits them, with no expansion at all: blanks
// (space, tab) separate words; between single quotes every character is itself; between double
// quotes a backslash keeps the next character when that is $, `, " or \ and is itself before any
// other; outside quotes a backslash keeps the next character, whatever it is; parts written next
// to each other make one word, and "" or '' make an empty one. Nothing else is special: $, ~, *,
// |, ;, & and > are characters like any other. When the line cannot be split, *problem (when
// given) says why ("an unclosed quote", "a backslash at the end") and the result is empty.
std::vector<std::string> SplitShellWords(std::string_view line, std::string* problem = nullptr);

// The children started here, reaped without blocking so that none stays a zombie. Each child has
// a process descriptor (pidfd) where the kernel gives one; it becomes readable when the child
// ends, so that the message pump asks only about children that have ended.
class ChildProcesses {
 public:
  ChildProcesses() = default;
  ~ChildProcesses();
  ChildProcesses(const ChildProcesses&) = delete;
  ChildProcesses& operator=(const ChildProcesses&) = delete;

  // Starts the program of the command line (searched on PATH when it has no "/") with the other
  // arguments, without waiting for it. Its standard output goes to this process's standard error,
  // so that nothing but the log reaches standard output. No signal is blocked in the child. The
  // child's id (never 0, never used again), or 0 when nothing could be started.
  uint64_t Start(std::string_view commandLine);
  // Starts arguments[0] (searched on PATH when it has no "/") with the arguments and this
  // process's environment, each variable of environment set (replacing one of the same name).
  // Standard output and the result as with Start; when nothing started, failure (when given)
  // holds the system's reason (strerror).
  uint64_t Start(std::vector<std::string> arguments,
                 const std::vector<std::pair<std::string, std::string>>& environment, std::string* failure = nullptr);
  // Whether the child of id runs still (asked now: one that has ended is collected).
  bool Running(uint64_t id);
  // The process descriptors to poll (POLLIN: the child has ended).
  void AddPollFds(std::vector<pollfd>& fds) const;
  // Collects the children that have ended: every child without a descriptor, and those whose
  // descriptor is readable in polled (the results of a poll that included AddPollFds' entries).
  void Reap(std::span<const pollfd> polled);
  // Collects every child that has ended, asking each.
  void Reap();
  size_t Running() const { return children_.size(); }

 private:
  struct Child {
    uint64_t id;
    pid_t pid;
    int pidfd;  // -1: none; the child is asked at every reap
  };
  // Asks child i and forgets it when it has ended; true when it was forgotten.
  bool ReapChild(size_t i);

  std::vector<Child> children_;
  uint64_t nextId_ = 1;
};

}  // namespace irdesk::linux_backend
