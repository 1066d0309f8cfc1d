#include "platform/linux/stop_signals.h"

#include <sys/signalfd.h>
#include <unistd.h>

namespace irdesk::linux_backend {
namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT};

const char* SignalName(uint32_t signal) {
  switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    default: return nullptr;
  }
}

bool StartedIgnored(int signal) {
  struct sigaction current = {};
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

StopSignals::StopSignals(EventLoop& loop) {
  sigset_t stops;
  sigemptyset(&stops);
  for (int signal : kStopSignals) {
    if (!StartedIgnored(signal)) sigaddset(&stops, signal);
  }
  sigemptyset(&previousMask_);
  if (pthread_sigmask(SIG_BLOCK, &stops, &previousMask_) != 0) return;
  fd_ = signalfd(-1, &stops, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd_ < 0) {
    // Without the descriptor a blocked stop would never be seen: the signals act as before.
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    return;
  }
  loop.AddDescriptors({[this](EventLoop::Look, std::vector<pollfd>& fds) { AddFds(fds); },
                       [this](EventLoop::Look, std::span<const pollfd> polled) { Took(polled); }});
  loop.AddPendingCheck(kQsPostMessage, [this] { return pending_ != nullptr; });
}

StopSignals::~StopSignals() {
  if (fd_ < 0) return;
  ReadQueued();  // a stop already taken in is not raised again by the unblocking
  close(fd_);
  pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

void StopSignals::AddFds(std::vector<pollfd>& fds) const {
  // One stop pending is enough: the rest wait in the kernel's queue.
  if (pending_ == nullptr) fds.push_back({fd_, POLLIN, 0});
}

void StopSignals::Took(std::span<const pollfd> polled) {
  for (const pollfd& entry : polled) {
    if (entry.fd == fd_ && (entry.revents & POLLIN) != 0) ReadQueued();
  }
}

void StopSignals::ReadQueued() {
  signalfd_siginfo info;
  while (read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    if (pending_ == nullptr) pending_ = SignalName(info.ssi_signo);
  }
}

}  // namespace irdesk::linux_backend
