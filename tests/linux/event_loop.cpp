// The Linux backend's event loop on its own, with sources made here: the pump runs its steps in
// the order of their places whatever the order of registration, after a look that hands every
// source its own descriptors; the wait ends for what the wake mask asks for, and a signalled
// handle ends it before any look; a pump straight after a poll that found nothing on its
// descriptors takes that look for its own within the same millisecond, but never for a descriptor
// that poll did not poll or found ready, and loses nothing.
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "platform/linux/event_loop.h"

namespace irdesk {
namespace {

using linux_backend::AnyReady;
using linux_backend::EventLoop;
using linux_backend::kQsSendMessage;
using linux_backend::kQsTimer;
using linux_backend::kQsWindowInput;
using linux_backend::NowMs;
using linux_backend::PumpStep;

// A pipe whose read end a test registers as a source.
struct Pipe {
  Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0); }
  ~Pipe() {
    close(fds[0]);
    close(fds[1]);
  }
  void Write() const { EXPECT_EQ(write(fds[1], "x", 1), 1); }
  int fds[2] = {-1, -1};
};

TEST(LinuxEventLoopTest, PumpLooksAtEverySourceThenRunsTheStepsInTheirOrder) {
  EventLoop loop;
  std::vector<std::string> calls;
  Pipe ready, quiet;
  auto source = [&](const std::string& name, const Pipe* pipe) {
    return EventLoop::Descriptors{[&calls, name, pipe](EventLoop::Look look, std::vector<pollfd>& fds) {
                                    calls.push_back("add " + name);
                                    EXPECT_EQ(look, EventLoop::Look::kPump);
                                    if (pipe != nullptr) fds.push_back({pipe->fds[0], POLLIN, 0});
                                  },
                                  [&calls, name, pipe](EventLoop::Look, std::span<const pollfd> polled) {
                                    // Its own entries only, with what the poll found.
                                    ASSERT_EQ(polled.size(), pipe != nullptr ? 1u : 0u) << name;
                                    if (pipe != nullptr) {
                                      EXPECT_EQ(polled[0].fd, pipe->fds[0]) << name;
                                    }
                                    calls.push_back("took " + name + (AnyReady(polled) ? " ready" : ""));
                                  }};
  };
  auto step = [&](const std::string& name) { return [&calls, name] { calls.push_back(name); }; };
  loop.AddPumpStep(PumpStep::kCloseRequest, step("close"));
  loop.AddPumpStep(PumpStep::kSockets, step("sockets"));
  loop.AddDescriptors(source("ready", &ready));
  loop.AddPumpStep(PumpStep::kToolkit, step("toolkit"));
  loop.AddPumpStep(PumpStep::kSockets, step("sockets, second"));
  loop.AddDescriptors(source("none", nullptr));
  loop.AddDescriptors(source("quiet", &quiet));
  loop.AddPumpStep(PumpStep::kTimers, step("timers"));
  loop.AddBeforeLook(step("before"));
  ready.Write();

  loop.Pump();
  EXPECT_EQ(calls,
            (std::vector<std::string>{"before", "add ready", "add none", "add quiet", "took ready ready", "took none",
                                      "took quiet", "toolkit", "timers", "sockets", "sockets, second", "close"}));
}

TEST(LinuxEventLoopTest, WaitEndsForWhatItsWakeMaskAsksFor) {
  EventLoop loop;
  Pipe pipe;
  bool arrived = false;       // posted by the source when its descriptor was ready in the wait
  bool sent = false;          // input of another kind
  uint64_t due = UINT64_MAX;  // the next timer
  int looks = 0;
  loop.AddDescriptors({[&](EventLoop::Look, std::vector<pollfd>& fds) {
                         fds.push_back({pipe.fds[0], POLLIN, 0});
                       },
                       [&](EventLoop::Look look, std::span<const pollfd> polled) {
                         if (look == EventLoop::Look::kWait) ++looks;
                         if (AnyReady(polled)) arrived = true;
                       }});
  loop.AddPendingCheck(kQsWindowInput, [&] { return arrived; });
  loop.AddPendingCheck(kQsSendMessage, [&] { return sent; });
  loop.AddDueTime(kQsTimer, [&] { return due; });
  auto never = [] { return false; };

  struct Case {
    const char* what;
    std::function<void()> arrange;
    uint32_t milliseconds;
    uint32_t wakeMask;
    EventLoop::WaitEnd end;
    std::optional<int> looks;  // how often the wait polled (a timed-out sleep may be cut short)
  };
  const Case cases[] = {
      {"nothing, no time: one look", [] {}, 0, kReadWaitWakeMask, EventLoop::WaitEnd::kTimeout, 1},
      {"a descriptor ready", [&] { pipe.Write(); }, 2000, kQsWindowInput, EventLoop::WaitEnd::kInput, 1},
      {"input pending before the wait: no look", [&] { arrived = true; }, 2000, kQsWindowInput,
       EventLoop::WaitEnd::kInput, 0},
      {"input the mask leaves out", [&] { sent = true; }, 30, kQsWindowInput, EventLoop::WaitEnd::kTimeout, {}},
      {"a timer falls due", [&] { due = NowMs() + 30; }, 2000, kQsTimer, EventLoop::WaitEnd::kInput, 1},
      {"a timer the mask leaves out", [&] { due = NowMs(); }, 30, kQsWindowInput, EventLoop::WaitEnd::kTimeout, {}},
  };
  for (const Case& c : cases) {
    Pipe fresh;
    std::swap(pipe.fds, fresh.fds);
    arrived = sent = false;
    due = UINT64_MAX;
    looks = 0;
    c.arrange();
    EXPECT_EQ(loop.Wait(c.milliseconds, c.wakeMask, never), c.end) << c.what;
    if (c.looks) {
      EXPECT_EQ(looks, *c.looks) << c.what;
    }
    EXPECT_GE(looks, c.end == EventLoop::WaitEnd::kTimeout ? 1 : 0) << c.what << ": a zero limit still looks once";
  }

  // A signalled handle ends the wait before anything is looked at, even with input pending.
  bool prepared = false;
  loop.AddBeforeLook([&] { prepared = true; });
  arrived = true;
  looks = 0;
  EXPECT_EQ(loop.Wait(2000, kReadWaitWakeMask, [] { return true; }), EventLoop::WaitEnd::kSignalled);
  EXPECT_FALSE(prepared);
  EXPECT_EQ(looks, 0);
}

TEST(LinuxEventLoopTest, ACapCutsTheSleepAndEndsTheWaitOnlyWhileActive) {
  EventLoop loop;
  bool held = true;
  loop.AddSleepCap(kQsWindowInput, 20, [&] { return held; });
  auto never = [] { return false; };
  uint64_t start = NowMs();
  EXPECT_EQ(loop.Wait(kInfinite, kReadWaitWakeMask, never), EventLoop::WaitEnd::kInput);
  EXPECT_GE(NowMs() - start, 20u);
  EXPECT_EQ(loop.Wait(30, kQsTimer, never), EventLoop::WaitEnd::kTimeout) << "a wait that does not take window input";
  held = false;
  EXPECT_EQ(loop.Wait(30, kReadWaitWakeMask, never), EventLoop::WaitEnd::kTimeout);
}

TEST(LinuxEventLoopTest, APumpAfterAQuietPollTakesItsLookWithoutLosingAnything) {
  EventLoop loop;
  Pipe both;      // polled by the wait and by the pump
  Pipe pumpOnly;  // polled by the pump alone while it is wanted, as the started programs are
  Pipe waitOnly;  // polled by the wait alone, as a device with a pending read is
  bool pumpOnlyWanted = true;
  std::vector<std::string> ready;
  loop.AddDescriptors({[&](EventLoop::Look look, std::vector<pollfd>& fds) {
                         fds.push_back({both.fds[0], POLLIN, 0});
                         if (look == EventLoop::Look::kPump && pumpOnlyWanted)
                           fds.push_back({pumpOnly.fds[0], POLLIN, 0});
                         if (look == EventLoop::Look::kWait) fds.push_back({waitOnly.fds[0], POLLIN, 0});
                       },
                       [&](EventLoop::Look look, std::span<const pollfd> polled) {
                         const char* name = look == EventLoop::Look::kWait ? "wait" : "pump";
                         for (const pollfd& entry : polled) {
                           if (entry.revents == 0) continue;
                           const char* which = entry.fd == both.fds[0]       ? " both"
                                               : entry.fd == pumpOnly.fds[0] ? " pump-only"
                                                                             : " wait-only";
                           ready.push_back(std::string(name) + which);
                         }
                       }});
  auto never = [] { return false; };
  char byte = 0;

  // Ready only for the pump: the wait did not poll it, so the pump polls and finds it.
  ASSERT_EQ(loop.Wait(0, kReadWaitWakeMask, never), EventLoop::WaitEnd::kTimeout);
  pumpOnly.Write();
  loop.Pump();
  EXPECT_EQ(ready, (std::vector<std::string>{"pump pump-only"}));
  ASSERT_EQ(read(pumpOnly.fds[0], &byte, 1), 1);
  pumpOnlyWanted = false;

  // Whatever poll found nothing on the pump's descriptors (a quiet wait, a wait that found only
  // its own descriptor ready, a pump that found nothing), what comes after it is not seen by a
  // pump in the same millisecond (its sources see nothing ready, without a poll), and the next
  // wait finds it. A pump in a later millisecond polls anyway, so this takes a few tries on a busy
  // machine.
  const struct {
    const char* before;
    std::function<void()> look;
    std::vector<std::string> seen;  // what that look itself found
  } befores[] = {
      {"a quiet wait", [&] { loop.Wait(0, kReadWaitWakeMask, never); }, {}},
      {"a wait that found its own descriptor",
       [&] {
         waitOnly.Write();
         loop.Wait(0, kReadWaitWakeMask, never);
         EXPECT_EQ(read(waitOnly.fds[0], &byte, 1), 1);
       },
       {"wait wait-only"}},
      {"a quiet pump",
       [&] {
         loop.Wait(0, kReadWaitWakeMask, never);
         loop.Pump();
       },
       {}},
  };
  for (const auto& [before, look, seen] : befores) {
    bool skipped = false;
    for (int attempt = 0; attempt < 50 && !skipped; ++attempt) {
      ready.clear();
      look();
      EXPECT_EQ(ready, seen) << before;
      ready.clear();
      both.Write();
      loop.Pump();
      skipped = ready.empty();
      ready.clear();
      loop.Wait(0, kReadWaitWakeMask, never);
      EXPECT_EQ(ready, (std::vector<std::string>{"wait both"})) << before << ", attempt " << attempt;
      ASSERT_EQ(read(both.fds[0], &byte, 1), 1);
    }
    EXPECT_TRUE(skipped) << "a pump straight after " << before << " polled again";
  }

  // A descriptor the last poll found ready is not taken for quiet: the pump polls and finds it.
  ready.clear();
  both.Write();
  loop.Wait(0, kReadWaitWakeMask, never);
  loop.Pump();
  EXPECT_EQ(ready, (std::vector<std::string>{"wait both", "pump both"}));
  ASSERT_EQ(read(both.fds[0], &byte, 1), 1);

  // A pump in a later millisecond than the last poll looks for itself.
  ready.clear();
  loop.Wait(0, kReadWaitWakeMask, never);
  loop.Pump();
  const uint64_t quietAt = NowMs();
  while (NowMs() == quietAt) usleep(200);
  both.Write();
  loop.Pump();
  EXPECT_EQ(ready, (std::vector<std::string>{"pump both"}));
}

}  // namespace
}  // namespace irdesk
