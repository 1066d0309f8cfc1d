// The main window frmMain: its members, start-up (Form_Load) and shut-down (Form_Unload), the
// layout of its log box, the saving of its placement, and the control of the receiver.
//
// Form_Load runs the receiver's read loop in its last step, so the whole program runs nested inside
// it; every later event (ticks, device arrival, receiver messages, component events, resizing,
// closing) is handled from the message pump inside that loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "actions/action_table.h"
#include "actions/watch_component.h"
#include "app/desktop_settings.h"
#include "app/learn_flow.h"
#include "app/one_shot_timer.h"
#include "app/settings_watch.h"
#include "platform/os.h"
#include "recognition/button_event.h"
#include "settings/ini.h"

namespace irdesk {

class ReadThread;
class LircServer;

// Design client area of the window in twips.
inline constexpr int32_t kDesignClientWidth = 6135;
inline constexpr int32_t kDesignClientHeight = 13335;

class FrmMain {
 public:
  FrmMain();
  ~FrmMain();
  FrmMain(const FrmMain&) = delete;
  FrmMain& operator=(const FrmMain&) = delete;

  // Creates the program's window (hidden, design client size) with its Form_Resize, Form_Unload
  // and WindowMenu_Click events bound to this object, and the end of the session to
  // SavePlacement, and returns its handle.
  Handle CreateMainWindow();
  Handle Window() const { return window_; }

  // Stops the current receiver, if any, and runs a new one with BaudSetting; returns when the
  // receiver has stopped and no restart is pending.
  //
  // Called while a receiver's read loop is already running (a device arrival, from the message
  // pump inside that loop) it stops that receiver, notes a restart and returns at once; the
  // running call starts the new receiver as soon as the old loop has ended. So restarts never
  // nest read loops and any number of arrivals leaves the stack as deep as one. What this changes
  // against running the new receiver inside the arrival's call: the arrival's WM_DEVICECHANGE is
  // handed on before the new receiver runs, not after it stops; the stopped receiver ends and is
  // destroyed before the new one is created, so the device is closed before it is opened again;
  // more arrivals before that give one restart; after Form_Unload no restart happens.
  void StartRead();
  // Stops and releases the current receiver: StopRead, then the event connection ends, then the
  // window's reference goes. Does nothing without a current receiver. (Private in the design of
  // the window; public here so that the tests can stop a receiver as a handler would.)
  void StopReader();

  // Start-up: ends at once when another instance runs; otherwise logs where the settings file is
  // when it is not beside the program, restores the placement (a stored rectangle that lies on no
  // screen is moved onto the primary screen's work area), reads the
  // settings, loads the code table (and in the recognition mode the action table, logging what
  // it cannot use), puts the icon of [Desktop] in the notification area, shows the window (unless
  // StartHidden keeps it hidden there), attaches the window-watch component,
  // installs the arrival registration, the hook and the timer, shows the window again, starts the
  // remote-control server when [Server] asks for one, and runs the receiver. Returns when the receiver has stopped (the
  // window was closed).
  void Form_Load();
  // Lays the log box out in the normal window state: 0, 0, width - 120, height - 400 (twips, no
  // size below 0). Does nothing when the window is minimised or maximised.
  void Form_Resize();
  // Shut-down: saves the placement (the window's normal rectangle, also when it is minimised or
  // maximised; not headless, where the window has no place), stops the receiver, ends the arrival registration,
  // detaches the window-watch component, kills the timer, removes the hook and closes the server's sockets. Before all
  // that, the watch of Settings.ini ends (the placement's write is no change to reload) and learning is cancelled.
  void Form_Unload();
  // Something outside asks the program to stop (a service manager's SIGTERM, Ctrl+C's SIGINT):
  // the log says so, and the window closes as the user's close does.
  void StopRequested(const Text& cause);

  // The remote-control server, while [Server] asks for one and the program runs; else null. A
  // reload of the settings calls its SettingsReloaded.
  LircServer* Server() const { return server_.get(); }

  // --- Beyond the design of the window: learning, the window menu, settings that reload -------

  // Learns one button called name when Form_Load runs (the command line's --learn NAME), and ends
  // the program as a close does once learning is over, without writing the placement. Call
  // before Form_Load.
  void LearnOnce(const Text& name) { learnOnce_ = name; }
  // The program's exit code once Form_Load has returned: 0, or with LearnOnce how learning ended
  // (app/command_line.h).
  int ExitCode() const { return exitCode_; }
  // With LearnOnce, the log's line that told how learning ended (empty when it never began: another
  // copy runs). The window is gone by then: the program shows it once more before it ends.
  const Text& LearningOutcome() const { return learnResult_; }

  // Reads [Codes] (ShowNotMatching, Max, the entries), [Actions] and Baud of Settings.ini again and
  // puts them in force, with the log line "Settings reloaded: N buttons."; a changed Baud sets the
  // caption and restarts the receiver with it, as an arrival does. The placement is not applied
  // again. A file that cannot be read leaves the settings in force as they are and says so in the
  // log (false); a file that changes while it is read is read again once it is quiet (false).
  bool ReloadSettings();
  // handler runs after every reload, once the new settings are in force.
  void ConnectSettingsReloaded(std::function<void()> handler) { settingsReloaded_.push_back(std::move(handler)); }
  // The user picked an item of the window menu (app/window_menu.h).
  void WindowMenu_Click(uint32_t id);
  bool Learning() const { return learn_.Learning(); }

  // The window-watch manager, created on first use.
  irdesk::WatchManager& TheWatchManager();

  // Members of the window.
  Handle DevNotifyHandle = 0;
  int32_t BaudSetting = 0;
  std::shared_ptr<ReadThread> ReadCls;   // connected to ReadCls_ReadMess
  std::shared_ptr<WatchSource> oNotify;  // connected to oNotify_EventMsg
  // What the buttons do. Replaced as a whole (a message being handled keeps the table it began
  // with); null: the built-in actions.
  std::shared_ptr<const ActionTable> Actions;

 private:
  void ReadCls_ReadMess(const Text& Mess, int16_t m_ID, const ButtonEvent* button);
  // The timer for the next action that a press has due (a hold, a short press's action), set
  // after every button line and every such action.
  void SchedulePressActions();
  void PressTimerFired();
  // SavePlacement as the program's own write, which the settings watch does not reload.
  void SaveOwnPlacement();
  void SavePlacement();
  void oNotify_EventMsg(const Text& strMessage, int32_t ID);
  void RunReceiver();
  void StartServer();
  // The computer has resumed from sleep.
  void Resumed();
  // A second start's hand-over to the copy that runs already.
  void AnswerFromRunningCopy();
  // The start-up's line on a settings file (not beside the program) that cannot be written.
  void TellWriteProblem(const SettingsLocation& settings);
  // What each button does from now on, at start-up and after a reload: the [Actions] table read
  // with the settings (its lines logged), or none in the terminal mode.
  void RebuildActionTable(std::optional<LoadedActions> loaded);
  // The reload's step for a new Baud value.
  void ChangeBaud(int32_t baud);
  void LearnFromMenu();
  void OpenSettings();
  void ShowAbout();
  void OpenUserGuide();
  void LearningEnded(LearnResult result, const Text& line);
  // The notification-area icon ([Desktop]): put there at start-up when Tray=1 asks for it.
  void ShowTray();
  void UpdateTrayTip();
  Text TrayTip() const;
  void TrayClick();
  // The user's close: false when CloseToTray hid the window instead.
  bool WindowClosing();

  std::unique_ptr<irdesk::WatchManager> watchManager_;
  std::unique_ptr<LircServer> server_;
  Handle window_ = 0;
  bool readLoopRunning_ = false;  // a StartRead is running a receiver
  bool restartPending_ = false;   // an arrival stopped the running receiver for a new one
  bool unloaded_ = false;         // Form_Unload has run: no more restarts
  bool placed_ = false;           // Form_Load has placed the window: its placement is this copy's to save

  DesktopSettings desktop_;  // as read at start-up; a reload leaves it
  bool trayAsked_ = false;   // the icon was asked for: there, or to come with a notification area
  bool trayShown_ = false;   // the icon is there
  enum class ReceiverSeen { kLooking, kFound, kMissing } receiver_ = ReceiverSeen::kLooking;

  std::optional<Text> learnOnce_;  // --learn NAME
  bool menuBusy_ = false;          // a pick of the window menu is being handled
  int exitCode_ = 0;
  Text learnResult_;
  std::vector<std::function<void()>> settingsReloaded_;
  LearnFlow learn_{
      {[this] { ReloadSettings(); }, [this](LearnResult result, const Text& line) { LearningEnded(result, line); }}};
  SettingsWatch settingsWatch_{[this] { ReloadSettings(); }};
  OneShotTimer pressTimer_;
};

}  // namespace irdesk
