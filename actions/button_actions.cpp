#include "actions/button_actions.h"

#include <stdexcept>
#include <string>

#include "app/program_state.h"
#include "settings/ini.h"

namespace irdesk {

namespace {

constexpr LParam kKeyLParam = 1;  // repeat count 1, scan code 0, no flags

struct ButtonLine {
  Text name;  // empty when the message holds no ":"
  int16_t count = 0;
};

ButtonLine ParseButtonLine(const Text& mess) {
  ButtonLine line;
  const size_t colon = mess.find(u':');
  if (colon == Text::npos) return line;
  line.name = mess.substr(0, colon);
  // The count is the number at the start of the rest; the CR LF ends the scan. Counts beyond 16
  // bits (the matcher never makes one) are held clamped.
  line.count = ToInt16Setting(mess.substr(colon + 1));
  return line;
}

// The button a message stands for: the matcher's, as data, when the message is that button's own
// line. A name with a ":" reads, as the line's text, as the part before it; and a repeat whose entry
// a reload renamed still has the line of the name it was pressed with: both are read from the line.
ButtonLine LineOf(const Text& mess, const ButtonEvent* button) {
  if (button != nullptr) {
    const Text name(button->Name());
    if (name.find(u':') == Text::npos && mess == name + u":" + DecimalText(button->count) + u"\r\n") {
      return {name, button->count};
    }
  }
  return ParseButtonLine(mess);
}

void StartShutdown() {
  const std::string commandLine = Os().programs.ShutdownCommandLine();
  std::string failure;
  if (!Os().programs.StartProcess(commandLine.c_str(), kSwShowNormal, &failure)) {
    throw std::runtime_error("Could not start the shutdown command: " + commandLine +
                             (failure.empty() ? std::string() : " (" + failure + ")"));
  }
}

// The program of a run action, told which button and which repeat started it. Only the settings'
// own texts and the count reach it: nothing the receiver sent. A held button or a sender that
// repeats fast starts no more than kProgramsPerButton that run at once. A program that cannot
// start is a line in the log with the system's reason: the presses after it go on acting, and no
// box waits in front of a user who may not be at the screen.
void RunProgram(const ButtonAction& action, const ButtonLine& line, PressKind kind) {
  std::vector<ProgramId>& running = Program().programsOfButton[line.name];
  std::erase_if(running, [](ProgramId id) { return !Os().programs.ProgramRunning(id); });
  if (running.size() >= kProgramsPerButton) {
    LogMessage(u"Not started: the button " + line.name + u" has " + DecimalText(kProgramsPerButton) +
               u" programs running still.\r\n");
    return;
  }
  std::string commandLine;
  std::string button;
  const bool ansi = Os().text.ToAnsi(action.commandLine, commandLine) && Os().text.ToAnsi(line.name, button);
  const std::string repeat = std::to_string(line.count);
  std::string failure = "the button's name has characters outside the ANSI code page";
  const ProgramId id =
      ansi
          ? Os().programs.StartProgram(
                commandLine,
                {{"IRDESK_BUTTON", button}, {"IRDESK_REPEAT", repeat}, {"IRDESK_PRESS", PressKindWord(kind)}}, &failure)
          : 0;
  if (id == 0) {
    LogMessage(u"Could not start the program of the button " + line.name + u": " + action.commandLine + u" (" +
               Os().text.FromAnsi(failure) + u")\r\n");
    return;
  }
  running.push_back(id);
}

Handle FindTitled(const Text& title) {
  std::string ansi;
  // A title that the ANSI code page cannot hold names no window the lookup could find.
  if (!Os().text.ToAnsi(title, ansi)) return 0;
  return Os().programs.FindWindowA(ansi.c_str());
}

void PostInput(const ButtonAction& action, Handle target) {
  if (action.kind == ActionKind::kKey) {
    if (target == 0) return;
    for (const KeyInput& stroke : ChordStrokes(action.chord)) {
      Os().programs.PostMessageA(target, stroke.down ? kWmKeyDown : kWmKeyUp, stroke.virtualKey, kKeyLParam);
    }
    return;
  }
  // Posted whatever OkTarget holds, as the built-in "OK" does; another target must exist.
  if (target == 0 && !action.watched) return;
  if (action.kind == ActionKind::kDoubleClick) {
    Os().programs.PostMessageA(target, kWmLButtonDblClk, 0, 0);
  } else {
    Os().programs.PostMessageA(target, kWmLButtonDown, kMkLButton, 0);
    Os().programs.PostMessageA(target, kWmLButtonUp, 0, 0);
  }
}

void SendRealInput(const ButtonAction& action, Handle target) {
  if (action.kind == ActionKind::kKey) {
    Os().programs.SendKeyInput(ChordStrokes(action.chord));
  } else {
    Os().programs.SendClickInput(target, action.kind == ActionKind::kDoubleClick ? 2 : 1);
  }
}

void DeliverInput(const ButtonAction& action, Handle front) {
  if (action.delivery == Delivery::kGlobal) {
    SendRealInput(action, 0);
    return;
  }
  const ProgramState& program = Program();
  const Handle target = action.watched  ? program.OkTarget
                        : action.window ? FindTitled(*action.window)
                        : action.front  ? front
                                        : program.TvWindow;
  if (action.delivery == Delivery::kPost) {
    PostInput(action, target);
    return;
  }
  // Real input goes to whatever has the focus: only once the target has it. A click that cannot
  // be placed at the target does nothing, not even bring it forward.
  if (target == 0) return;
  if (action.kind != ActionKind::kKey && !Os().programs.CanClickAtWindow(target)) return;
  if (!Os().programs.BringWindowToFront(target)) return;
  SendRealInput(action, target);
}

// What the desktop could not do for the action is said once, right after it.
void Deliver(const ButtonAction& action, Handle front) {
  DeliverInput(action, front);
  LogDesktopNotes();
}

}  // namespace

void LogDesktopNotes() {
  for (const Text& note : Os().programs.TakeDesktopNotes()) LogMessage(note);
}

void LogMessage(const Text& mess) {
  if (Os().window.LogText().size() > kLogLimit) Os().window.SetLogText(Text());
  Os().window.AppendToLog(mess);
}

void HandleReceiverMessage(Text Mess, int16_t m_ID, int32_t baudSetting, const std::function<void()>& beforeShutdown,
                           const ButtonEvent* button) {
  HandleReceiverMessage(std::move(Mess), m_ID, baudSetting, DefaultActionTable(), beforeShutdown, button);
}

void HandleReceiverMessage(Text Mess, int16_t /*m_ID*/, int32_t baudSetting, const ActionTable& actions,
                           const std::function<void()>& beforeShutdown, const ButtonEvent* button) {
  LogMessage(Mess);
  if (baudSetting != kRecognitionBaud) return;

  const ButtonLine line = LineOf(Mess, button);
  Program().TvWindow = FindTitled(actions.window);
  if (line.name.empty()) return;  // no button's line

  PressTiming& presses = Program().presses;
  const uint32_t now = Os().kernel.GetTickCount();
  const std::vector<PressRun> runs =
      line.count == 0 ? presses.Press(line.name, BindingOf(actions, line.name), now)
                      : presses.Repeat(line.name, line.count, now, [&] { return BindingOf(actions, line.name); });
  for (const PressRun& run : runs) RunPressAction(run, beforeShutdown);
}

PressBinding BindingOf(const ActionTable& actions, const Text& name) {
  PressBinding binding;
  binding.defaultTarget = actions.window;
  const ProgramActions* map = nullptr;
  if (!actions.programs.empty()) {
    const ForegroundWindowInfo front = Os().programs.ForegroundWindow();
    map = actions.ProgramFor(front);
    if (map != nullptr) binding.front = front.window;
  }
  // Each of the three falls back on its own: to the section "Actions", then (the plain action) to
  // the built-in one.
  auto pick = [&](auto member) -> const auto* {
    if (map != nullptr) {
      const auto found = (map->*member).find(name);
      if (found != (map->*member).end()) return &found->second;
    }
    const auto found = (actions.*member).find(name);
    return found != (actions.*member).end() ? &found->second : nullptr;
  };
  const ButtonAction* action = pick(&ButtonBindings::buttons);
  if (action == nullptr) action = BuiltInAction(name);
  if (action != nullptr) binding.action = *action;
  if (const TimedAction* hold = pick(&ButtonBindings::holds)) binding.hold = *hold;
  if (const TimedAction* twice = pick(&ButtonBindings::doubles)) binding.twice = *twice;
  return binding;
}

void RunPressAction(const PressRun& run, const std::function<void()>& beforeShutdown) {
  const ButtonAction& action = run.action;
  const ButtonLine line{run.name, run.count};
  switch (action.kind) {
    case ActionKind::kNone: return;
    case ActionKind::kShutdown: {
      // The power button that woke the computer may be read as a press a moment later.
      const std::optional<uint32_t> resumedAt = Program().resumedAt;
      const uint32_t since = resumedAt ? Os().kernel.GetTickCount() - *resumedAt : kShutdownAfterResumeMs;
      if (since < kShutdownAfterResumeMs) {
        LogMessage(line.name + u" ignored: the computer resumed " + DecimalText(static_cast<int32_t>(since / 1000)) +
                   u" s ago.\r\n");
        return;
      }
      if (beforeShutdown) beforeShutdown();
      StartShutdown();
      return;
    }
    case ActionKind::kRun: RunProgram(action, line, run.kind); return;
    case ActionKind::kKey:
    case ActionKind::kClick:
    case ActionKind::kDoubleClick: Deliver(action, run.front); return;
  }
}

std::optional<uint32_t> PressActionsDue() {
  const std::optional<uint32_t> due = Program().presses.NextDue();
  if (!due) return std::nullopt;
  const int32_t left = static_cast<int32_t>(*due - Os().kernel.GetTickCount());
  return left > 0 ? static_cast<uint32_t>(left) : 0;
}

void RunDuePressActions(const std::function<void()>& beforeShutdown) {
  for (const PressRun& run : Program().presses.Advance(Os().kernel.GetTickCount())) {
    // The target titled Window=, looked up now as for every message.
    Program().TvWindow = FindTitled(run.defaultTarget);
    RunPressAction(run, beforeShutdown);
  }
}

}  // namespace irdesk
