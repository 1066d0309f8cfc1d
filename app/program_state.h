// The program's state that lives as long as the process: the recognition state, the window
// handles the button actions and the window-watch handler share, the hook's saved procedure and
// timer, the window whose receiver an arrival restarts, the settings file named on the command
// line, and the programs the buttons started. All of it is in one object, so that a test starts from the program's
// first state with one call.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "actions/press_timing.h"
#include "platform/other_programs.h"
#include "platform/types.h"
#include "recognition/recognition_state.h"

namespace irdesk {

class FrmMain;

struct ProgramState {
  // The code table and everything the decoder, the matcher and the tick step share; it outlives
  // receivers (only RepeatCount lives in each receiver).
  RecognitionState recognition;
  // Refreshed by every message handled in the recognition mode: the window titled "TV".
  Handle TvWindow = 0;
  // Written only by the window-watch component's event handler: the target of "OK".
  Handle OkTarget = 0;
  // The window procedure the hook replaced, and the id of the 100 ms thread timer (0 when none).
  LParam PrevWndProc = 0;
  uintptr_t TimerId = 0;
  // The main window whose StartRead an arrival calls; set when the hook is installed, cleared when
  // that window object goes.
  FrmMain* HookForm = nullptr;
  // The settings file named on the command line (--settings); empty: found anew for every use.
  Text namedSettingsFile;
  // The programs each button's run action started that may run still, by the button's name.
  std::map<Text, std::vector<ProgramId>> programsOfButton;
  // The tick count (GetTickCount) of the last resume from sleep, once there was one.
  std::optional<uint32_t> resumedAt;
  // The press the button actions follow, for holds, double presses and paced repeats.
  PressTiming presses;
};

// The one state of the program.
ProgramState& Program();

// Puts the program's state back as it is at start. Tests use it between cases.
void ResetProgramState();

}  // namespace irdesk
