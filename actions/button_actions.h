// The message log and the button actions: every receiver message is appended to the log, and in
// the recognition mode a button line becomes the action the table holds for the button: by
// default key strokes posted to the window titled "TV", a double click on OkTarget, or the
// shutdown command (actions/action_table.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "actions/action_table.h"
#include "actions/press_timing.h"
#include "platform/os.h"
#include "recognition/button_event.h"

namespace irdesk {

// The baud value that selects the recognition mode; every other value is the terminal mode.
inline constexpr int32_t kRecognitionBaud = 4800;
// A log longer than this many 16-bit characters is emptied before the next message is appended.
inline constexpr size_t kLogLimit = 6500;
// The programs that one button's run action may have running at once: a press beyond them starts
// none, and the log says so.
inline constexpr size_t kProgramsPerButton = 4;
// A shutdown action this soon after the computer resumed is logged, not carried out.
inline constexpr uint32_t kShutdownAfterResumeMs = 10000;

// Appends mess to the log, emptying the log first when it holds more than kLogLimit characters.
void LogMessage(const Text& mess);
// Appends the lines the desktop has about what it lets irdesk do (OtherPrograms::TakeDesktopNotes).
void LogDesktopNotes();

// What the main window's handler of the receiver's ReadMess (FrmMain::ReadCls_ReadMess) does, with
// the built-in actions (DefaultActionTable). For "Off", beforeShutdown (when given) runs before the shutdown command
// starts: the power-off ends the program without a close.
void HandleReceiverMessage(Text Mess, int16_t m_ID, int32_t baudSetting,
                           const std::function<void()>& beforeShutdown = {}, const ButtonEvent* button = nullptr);

// What the main window's handler of the receiver's ReadMess does. Appends Mess to the log; with baudSetting
// 4800 it then takes the button the line stands for: the matcher's button when the line is that
// button's own, else Mess read as a button line (name before the first ":", count behind it); sets
// TvWindow to the window titled actions.window (a lookup for every message) and does the
// button's action from actions (BindingOf): on the press (count 0), and on repeats (count above
// 0) when the action has "repeat", as paced by "repeat=DELAY/RATE". A button with a hold or double
// press is timed (press_timing.h): what it does may come due later, for RunDuePressActions, and
// the line of another button ends its press. m_ID is not read.
//
// Targets: "watched" is OkTarget, "window=" a window looked up by that title, else TvWindow.
// Posted keys and clicks go nowhere without a target, except that a watched click is posted
// whatever OkTarget holds; "focus" sends real input only once the target is at the front;
// "global" sends real input without a target. Results of posts and real input are not read.
//
// A shutdown action within kShutdownAfterResumeMs of the computer's last resume
// (ProgramState::resumedAt) only logs "NAME ignored: the computer resumed N s ago."; otherwise it
// runs beforeShutdown (when given) before the shutdown command starts. Throws
// std::runtime_error, whose what() names the command line, when the shutdown command cannot be
// started; the log has been written by then. A run action's program that cannot be started adds
// the line "Could not start the program of the button NAME: COMMAND LINE (REASON)" to the log,
// REASON the system's.
void HandleReceiverMessage(Text Mess, int16_t m_ID, int32_t baudSetting, const ActionTable& actions,
                           const std::function<void()>& beforeShutdown = {}, const ButtonEvent* button = nullptr);

// What a button does when pressed now: its bindings from the first program section that matches
// the window in front (when the table has any), else from the section "Actions", else its
// built-in action; each of the plain, hold and double-press actions on its own.
PressBinding BindingOf(const ActionTable& actions, const Text& name);

// Does one action that a press set off (press_timing.h), as HandleReceiverMessage does a button's.
void RunPressAction(const PressRun& run, const std::function<void()>& beforeShutdown);

// How many milliseconds from now the timing of presses has actions due (0: now); none while
// nothing waits.
std::optional<uint32_t> PressActionsDue();
// Runs the actions that have come due, for the timer set by PressActionsDue.
void RunDuePressActions(const std::function<void()>& beforeShutdown = {});

}  // namespace irdesk
