#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/child_process.h"

extern char** environ;

namespace irdesk::test_support {

struct ChildProcess::Impl {
  pid_t pid = -1;
  int outFd = -1;
  std::optional<int> exitCode;
  std::string output;

  // Takes in what the pipe holds now, waiting at most waitMs for something to come.
  void Take(int waitMs) {
    if (outFd < 0) return;
    pollfd entry{outFd, POLLIN, 0};
    if (poll(&entry, 1, waitMs) <= 0) return;
    char buffer[4096];
    for (;;) {
      ssize_t n = read(outFd, buffer, sizeof buffer);
      if (n > 0) {
        output.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) {  // the child and everything it started have closed their end
        close(outFd);
        outFd = -1;
      }
      return;
    }
  }

  // True once nothing is left to wait for, also when no child was started. The kept exitCode
  // prevents a second waitpid on an id that is already reaped.
  bool Reap(int options) {
    if (exitCode || pid < 0) return true;
    int status = 0;
    pid_t done = waitpid(pid, &status, options);
    if (done != pid) return false;
    // Death by a signal is told as a shell tells it: SIGKILL, 9, gives 137.
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }
};

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args)
    : impl_(std::make_unique<Impl>()) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
  std::vector<std::string> argvText{program};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argvText) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  // No signal blocked: the program's backend, when this process has one, blocks SIGTERM and SIGINT.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ) == 0) impl_->pid = pid;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (impl_->pid < 0) {
    close(pipeFds[0]);
    return;
  }
  fcntl(pipeFds[0], F_SETFL, fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);
  impl_->outFd = pipeFds[0];
}

ChildProcess::~ChildProcess() {
  if (impl_->pid >= 0 && !impl_->Reap(WNOHANG)) {
    kill(impl_->pid, SIGTERM);  // irsim removes its socket on SIGTERM
    if (!Wait(std::chrono::milliseconds(2000))) {
      kill(impl_->pid, SIGKILL);
      impl_->Reap(0);
    }
  }
  if (impl_->outFd >= 0) close(impl_->outFd);
}

bool ChildProcess::started() const { return impl_->pid >= 0; }

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds limit) {
  if (impl_->pid < 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!impl_->Reap(WNOHANG)) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    impl_->Take(10);
    if (impl_->outFd < 0) usleep(5000);  // pipe closed: only the exit is left to wait for
  }
  // What the child wrote just before it ended may still be in the pipe.
  impl_->Take(0);
  return impl_->exitCode;
}

const std::string& ChildProcess::Output() {
  impl_->Take(0);
  return impl_->output;
}

}  // namespace irdesk::test_support
