#include "app/frm_main.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "actions/button_actions.h"
#include "app/app_title.h"
#include "app/command_line.h"
#include "app/window_hook.h"
#include "app/program_state.h"
#include "app/window_menu.h"
#include "irdesk_version.h"
#include "receiver/read_thread.h"
#include "recognition/matcher.h"
#include "recognition/recognition_state.h"
#include "server/lirc_server.h"
#include "settings/ini.h"

namespace irdesk {
namespace {

constexpr float kLogBoxWidthMargin = 120;
constexpr float kLogBoxHeightMargin = 400;
constexpr int32_t kWatchPeriodMs = 100;
constexpr uint32_t kTickMs = 100;

int32_t ReadSettingsInt32(const char16_t* key) {
  return ToInt32Setting(ReadIni(SettingsFileName(), u"Settings", key, u""));
}

bool Overlap(const WindowRect& a, const WindowRect& b) {
  return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height && b.top < a.top + a.height;
}

// A stored rectangle that overlaps no screen (its monitor has gone) keeps its size and moves to the
// nearest place inside the primary screen's work area, its top left corner inside when it is the
// larger one. With no screen known it stays where it is.
WindowRect OntoAScreen(WindowRect rect, const ScreenLayout& layout) {
  if (layout.screens.empty()) return rect;
  for (const WindowRect& screen : layout.screens) {
    if (Overlap(rect, screen)) return rect;
  }
  const WindowRect& work = layout.primaryWorkArea;
  rect.left = std::max(work.left, std::min(rect.left, work.left + work.width - rect.width));
  rect.top = std::max(work.top, std::min(rect.top, work.top + work.height - rect.height));
  return rect;
}

// The [Actions] table for a code table read with that baud value; none in the terminal mode, which
// acts on nothing (its log is the device's text alone).
std::optional<LoadedActions> ActionsFor(int32_t baud, const PackedCodeTable& codeTable) {
  if (baud != kRecognitionBaud) return std::nullopt;
  return LoadActionTable(codeTable);
}

// The window menu, which the notification-area icon's menu holds too.
std::vector<MenuItem> WindowMenuItems() {
  return {{kMenuLearnButton, kMenuLearnButtonText},       {kMenuOpenSettings, kMenuOpenSettingsText},
          {kMenuReloadSettings, kMenuReloadSettingsText}, {kMenuAbout, kMenuAboutText},
          {kMenuUserGuide, kMenuUserGuideText},           {kMenuExit, kMenuExitText}};
}

// Sets a flag for the length of a scope; it is cleared also when a receiver's StartRead throws.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

FrmMain::FrmMain() = default;

FrmMain::~FrmMain() {
  if (Program().HookForm == this) Program().HookForm = nullptr;
  server_.reset();  // its sockets go while the backend is there
}

Handle FrmMain::CreateMainWindow() {
  MainWindowEvents events;
  events.resize = [this] { Form_Resize(); };
  events.unload = [this] { Form_Unload(); };
  // Windows may end the program after the session's end without a close. A copy that placed no
  // window (a second one, ending) has no placement to save, and --learn writes none. The write is
  // the program's own: it reloads nothing.
  events.sessionEnding = [this] {
    if (placed_ && !unloaded_ && !learnOnce_) SaveOwnPlacement();
  };
  events.stopRequested = [this](const Text& cause) { StopRequested(cause); };
  events.command = [this](uint32_t id) { WindowMenu_Click(id); };
  events.resumed = [this] { Resumed(); };
  events.closing = [this] { return WindowClosing(); };
  events.trayClick = [this] { TrayClick(); };
  window_ = Os().window.CreateMainWindow(kDesignClientWidth, kDesignClientHeight, std::move(events));
  return window_;
}

irdesk::WatchManager& FrmMain::TheWatchManager() {
  if (watchManager_ == nullptr) watchManager_ = std::make_unique<irdesk::WatchManager>();
  return *watchManager_;
}

// --- Receiver control ----------------------------------------------------------------------------

void FrmMain::StartRead() {
  if (readLoopRunning_) {
    // A receiver's read loop is below us on the stack: stop it, and the running StartRead starts
    // the new receiver once that loop has ended. The stopped receiver is gone before the new one
    // opens the device, and the caller (the arrival hook) returns at once.
    StopReader();
    restartPending_ = true;
    return;
  }
  FlagScope running(readLoopRunning_);
  do {
    restartPending_ = false;
    RunReceiver();
  } while (restartPending_ && !unloaded_);
  restartPending_ = false;
}

void FrmMain::RunReceiver() {
  StopReader();
  ReadCls = ReadThread::Create();
  ReadCls->ConnectReadMess(
      [this](const Text& mess, int16_t id, const ButtonEvent* button) { ReadCls_ReadMess(mess, id, button); });
  // This reference keeps the receiver alive while its loop runs, whatever happens to ReadCls.
  std::shared_ptr<ReadThread> receiver = ReadCls;
  // Found unless the open says otherwise, which it does before any message is processed.
  receiver_ = ReceiverSeen::kFound;
  UpdateTrayTip();
  receiver->StartRead(BaudSetting);
}

void FrmMain::StopReader() {
  if (ReadCls == nullptr) return;
  ReadCls->StopRead();
  // The connection ends before the reference goes, so "Class_Terminate" reaches no handler.
  ReadCls->DisconnectReadMess();
  ReadCls = nullptr;
}

// --- Start-up and shut-down ----------------------------------------------------------------------

// A second start hands over to the copy that runs: that one shows its window at the front, and
// this one ends at once and silently, as a second copy always has. Only where a copy without a
// display takes part (the one that runs, or this one) is there nothing to see: then a box
// (headless: a line on standard error) says where it runs. A copy that does not answer leaves
// this one silent too.
void FrmMain::AnswerFromRunningCopy() {
  const std::optional<RunningCopy> copy = Os().instance.ShowRunningCopy();
  if (!copy) return;
  if (!copy->shown) {
    Os().window.MessageBox(u"Already running as " + copy->where +
                               u", without a window: its log goes to its "
                               u"standard output.",
                           kAppTitle);
  } else if (!Os().window.HasDisplay()) {
    Os().window.MessageBox(u"Already running as " + copy->where + u"; its window is shown there.", kAppTitle);
  }
}

void FrmMain::Form_Load() {
  if (Os().instance.AnotherInstanceRunning()) {  // nothing read, shown or written
    if (learnOnce_) {
      exitCode_ = kExitAnotherCopy;
      Os().window.MessageBox(u"Another copy of irdesk is running. Close it to learn a button.", kAppTitle,
                             BoxKind::kWarning);
    } else {
      AnswerFromRunningCopy();
    }
    return;
  }

  // Beside the program the file is where it always was; anywhere else the log says where, and
  // why it cannot be written when it cannot: learning and the placement would be lost.
  const SettingsLocation settings = LocateSettings();
  if (settings.place != SettingsPlace::kProgramFolder) {
    Os().window.AppendToLog(u"Settings: " + settings.file + u"\r\n");
    TellWriteProblem(settings);
  }

  // What the settings below are read from: a later change of the file is measured against it.
  // Taken before their batch begins, so that a change made after it, also while the batch reads
  // from its one reading of the file, shows as a change.
  // Only its fingerprint is kept: the bytes would lie beside the parse of the same file.
  const std::optional<SettingsWatch::Fingerprint> settingsRead = SettingsWatch::OfFile(SettingsFileName());

  // Start-up's reads, up to the server's settings, are one batch: one reading of the file.
  std::optional<SettingsReadBatch> reads;
  reads.emplace();
  int32_t left = ReadSettingsInt32(u"Left");
  int32_t top = ReadSettingsInt32(u"Top");
  const int32_t width = ReadSettingsInt32(u"Width");
  int32_t height = ReadSettingsInt32(u"Height");
  const float screenHeight = Os().window.ScreenHeightTwips();
  if (static_cast<double>(height) > screenHeight) height = static_cast<int32_t>(RoundHalfEven(screenHeight));
  if (top < 0) top = 0;
  if (left < 0) left = 0;
  if (height > 0 && width > 0) {
    const WindowRect placed = OntoAScreen(
        {static_cast<float>(left), static_cast<float>(top), static_cast<float>(width), static_cast<float>(height)},
        Os().window.Screens());
    Os().window.MoveMainWindow(placed.left, placed.top, placed.width, placed.height);
  }
  placed_ = true;

  RecognitionState& recognition = Recognition();
  recognition.ShowNotMatchingFlag = ToInt16Setting(ReadIni(SettingsFileName(), u"Codes", u"ShowNotMatching", u"0"));
  recognition.CodeMax = ToInt16Setting(ReadIni(SettingsFileName(), u"Codes", u"Max", u"0"));
  BaudSetting = ToInt32Setting(ReadIni(SettingsFileName(), u"COM", u"Baud", u"4800"));
  Os().window.SetCaption(u"Baud: " + DecimalText(BaudSetting));
  LoadCodeTable(recognition);
  RebuildActionTable(ActionsFor(BaudSetting, recognition.CodeTable));

  ShowTray();
  LogDesktopNotes();  // what this desktop lets actions do, before the first press
  // Hidden only with an icon to show it again by.
  const bool hidden = trayShown_ && desktop_.startHidden;
  if (hidden) {
    Form_Resize();  // the log box is laid out for when the window shows
  } else {
    Os().window.ShowMainWindow();
  }

  oNotify = std::make_shared<WatchSource>();
  oNotify->Connect([this](const Text& strMessage, int32_t ID) { oNotify_EventMsg(strMessage, ID); });
  int16_t attachFlag = 0;
  TheWatchManager().AttachSource(oNotify, kWatchPeriodMs, &attachFlag);
  TheWatchManager().SetWatchList(u"TV;VLC DirectX video");
  TheWatchManager().SetWatchValue(kWatchPeriodMs);

  RegisterArrival(window_, DevNotifyHandle);
  ProgramState& program = Program();
  program.HookForm = this;
  program.PrevWndProc = Os().hooks.GetWindowLongA(window_, kGwlWndProc);
  Os().hooks.SetWindowLongA(window_, kGwlWndProc, reinterpret_cast<LParam>(&HookProc));
  program.TimerId = Os().hooks.SetTimer(0, 0, kTickMs, &HookProc);

  if (!hidden) Os().window.ShowMainWindow();
  if (!learnOnce_) StartServer();  // learning one button serves no clients
  reads.reset();

  Os().window.AddWindowMenuItems(WindowMenuItems());
  settingsWatch_.Known(settingsRead);
  settingsWatch_.Start(SettingsFileName());
  // Start-up has read its settings: a parse of a file with a large table is not kept for the run.
  Os().profiles.ForgetParsedFiles();
  if (learnOnce_) {
    learn_.Begin(*learnOnce_, BaudSetting);
    if (!learn_.Learning()) {
      // Refused at once: no receiver is needed to say so. Its end asked for the close.
      Os().kernel.ProcessMessages();
      return;
    }
  }

  StartRead();
}

void FrmMain::ShowTray() {
  std::vector<Text> log;
  desktop_ = ReadDesktopSettings(log);
  for (const Text& line : log) LogMessage(line);
  // Learning one button shows its window for the length of the learning, as it always has.
  if (!desktop_.tray || learnOnce_) return;
  // Headless there is no window to show or hide: the section means nothing, as on a service.
  if (!Os().window.HasDisplay()) return;
  trayAsked_ = true;
  const Text refusal = Os().window.ShowTrayIcon(TrayTip(), WindowMenuItems());
  trayShown_ = refusal.empty();
  if (!trayShown_)
    LogMessage(u"[Desktop] Tray=1: no icon in the notification area (" + refusal +
               u"): the window shows as without Tray.\r\n");
}

Text FrmMain::TrayTip() const {
  Text tip = kAppTitle;
  if (BaudSetting != kRecognitionBaud) tip += u" - terminal mode (Baud: " + DecimalText(BaudSetting) + u")";
  switch (receiver_) {
    case ReceiverSeen::kLooking: tip += u" - looking for the receiver"; break;
    case ReceiverSeen::kFound: tip += u" - receiver found"; break;
    case ReceiverSeen::kMissing: tip += u" - receiver not found"; break;
  }
  return tip;
}

void FrmMain::UpdateTrayTip() {
  // Also for an icon that waits for a notification area: it comes with the state of now.
  if (trayAsked_ && !unloaded_) Os().window.ShowTrayIcon(TrayTip(), WindowMenuItems());
}

void FrmMain::TrayClick() {
  if (unloaded_) return;
  if (Os().window.MainWindowShown() && Os().window.MainWindowState() != WindowState::kMinimized) {
    Os().window.HideMainWindow();
  } else {
    Os().window.BringMainWindowToFront();
  }
}

bool FrmMain::WindowClosing() {
  if (!trayShown_ || !desktop_.closeToTray) return true;
  Os().window.HideMainWindow();
  return false;
}

void FrmMain::TellWriteProblem(const SettingsLocation& settings) {
  const WriteProblem problem = Os().folders.WriteProblemOf(settings.file);
  // The user's own settings folder is made by the first write that needs it.
  if (problem == WriteProblem::kNone ||
      (problem == WriteProblem::kNoFolder && settings.place == SettingsPlace::kUserFolder)) {
    return;
  }
  if (problem == WriteProblem::kNoFolder) {
    Os().window.AppendToLog(u"Settings: the folder of " + settings.file +
                            u" does not exist: irdesk runs on its defaults and can save nothing.\r\n");
    return;
  }
  Os().window.AppendToLog(u"Settings: " + settings.file + u" cannot be written: " + WriteProblemText(problem) +
                          u". Learned buttons and the window's place cannot be saved.\r\n");
}

void FrmMain::StartServer() {
  ServerSettings settings = ReadServerSettings();
  if (!settings.present) return;  // no section, no socket
  server_ = std::make_unique<LircServer>(std::move(settings), Os().sockets, Os().text,
                                         [](const Text& line) { Os().window.AppendToLog(line); });
  server_->Start(Recognition());
}

void FrmMain::Form_Unload() {
  unloaded_ = true;
  pressTimer_.Stop();
  Program().presses.Clear();
  settingsWatch_.Stop();
  learn_.Cancel();
  if (!learnOnce_ && Os().window.HasDisplay()) SavePlacement();
  StopReader();
  if (DevNotifyHandle != 0) Os().hooks.UnregisterDeviceNotification(DevNotifyHandle);
  int32_t detachResult = 0;
  TheWatchManager().DetachSource(oNotify, &detachResult);
  if (Program().TimerId != 0) Os().hooks.KillTimer(0, Program().TimerId);
  Os().hooks.SetWindowLongA(window_, kGwlWndProc, Program().PrevWndProc);
  if (server_ != nullptr) server_->Stop();
}

void FrmMain::StopRequested(const Text& cause) {
  if (unloaded_) return;
  LogMessage(u"Stop requested (" + cause + u"): irdesk closes.\r\n");
  Os().window.CloseMainWindow();
}

// --- Layout and placement ------------------------------------------------------------------------

void FrmMain::Form_Resize() {
  if (Os().window.MainWindowState() != WindowState::kNormal) return;
  const WindowRect rect = Os().window.MainWindowRect();
  // A window smaller than the margins gives the box the size 0 rather than a negative one.
  const float width = std::fmax(rect.width - kLogBoxWidthMargin, 0.0f);
  const float height = std::fmax(rect.height - kLogBoxHeightMargin, 0.0f);
  Os().window.MoveLogBox(0, 0, width, height);
}

// The normal rectangle: a window closed while minimised or maximised opens as the user left it in
// the normal state, not as an icon's or the whole screen's rectangle.
void FrmMain::SavePlacement() {
  const WindowRect rect = Os().window.MainWindowNormalRect();
  // The user's own settings folder is made by the first write that needs it.
  const SettingsLocation settings = LocateSettings();
  if (settings.place == SettingsPlace::kUserFolder) Os().folders.CreateFolder(settings.folder);
  // One rewrite of the file for the four, where the platform can.
  WriteIniKeys(SettingsFileName(), u"Settings", {u"Left", u"Top", u"Height", u"Width"},
               {SingleText(rect.left), SingleText(rect.top), SingleText(rect.height), SingleText(rect.width)});
}

// --- Settings that reload themselves -------------------------------------------------------------

bool FrmMain::ReloadSettings() {
  const Text file = SettingsFileName();
  const std::optional<SettingsWatch::Fingerprint> before = SettingsWatch::OfFile(file);
  if (!before) {
    settingsWatch_.Known(std::nullopt);
    LogMessage(u"Settings.ini cannot be read (" + file + u"): the settings in force stay.\r\n");
    return false;
  }
  // Read into a state of its own: the table in force stays until the whole file has been read.
  RecognitionState read;
  int32_t baud = 0;
  std::optional<LoadedActions> actions;
  {
    const SettingsReadBatch reads;  // one reading of the file for all of them
    read.ShowNotMatchingFlag = ToInt16Setting(ReadIni(file, u"Codes", u"ShowNotMatching", u"0"));
    read.CodeMax = ToInt16Setting(ReadIni(file, u"Codes", u"Max", u"0"));
    baud = ToInt32Setting(ReadIni(file, u"COM", u"Baud", u"4800"));
    LoadCodeTable(read);
    // [Actions] for the table just read, as at start-up.
    actions = ActionsFor(baud, read.CodeTable);
  }
  Os().profiles.ForgetParsedFiles();
  if (SettingsWatch::OfFile(file) != before) {
    settingsWatch_.LookAgainLater();  // it changed meanwhile: read again once its writer is done
    return false;
  }

  RecognitionState& live = Recognition();
  live.ShowNotMatchingFlag = read.ShowNotMatchingFlag;
  live.CodeMax = read.CodeMax;
  live.CodeTable = std::move(read.CodeTable);
  live.IndexByBits = std::move(read.IndexByBits);
  RebuildActionTable(std::move(actions));
  settingsWatch_.Known(before);
  const int32_t buttons = int32_t{live.CodeMax} + 1;
  LogMessage(u"Settings reloaded: " + DecimalText(buttons) + (buttons == 1 ? u" button.\r\n" : u" buttons.\r\n"));
  if (baud != BaudSetting) ChangeBaud(baud);

  // Settings were reloaded: whoever serves others from them hears of it now (the server takes the
  // table anew and tells its clients to read their configuration again).
  if (server_ != nullptr) server_->SettingsReloaded(live);
  const std::vector<std::function<void()>> handlers = settingsReloaded_;
  for (const std::function<void()>& handler : handlers) handler();
  return true;
}

void FrmMain::RebuildActionTable(std::optional<LoadedActions> loaded) {
  if (!loaded) {
    Actions = nullptr;  // the terminal's: nothing acts, nor what a press had due
    Program().presses.Clear();
    pressTimer_.Stop();
    return;
  }
  for (const Text& line : loaded->log) LogMessage(line);
  Actions = std::make_shared<const ActionTable>(std::move(loaded->table));
}

void FrmMain::ChangeBaud(int32_t baud) {
  BaudSetting = baud;
  Os().window.SetCaption(u"Baud: " + DecimalText(BaudSetting));
  UpdateTrayTip();
  // The code loop and the terminal loop both keep their text in CurrentCode: the new mode starts
  // with nothing of the old one's.
  RecognitionState& state = Recognition();
  state.CurrentCode.clear();
  state.ReportCounter = 0;
  state.RepeatArmed = 0;
  learn_.BaudChanged(BaudSetting);
  // The restart of an arrival: the running receiver stops, and a new one starts with BaudSetting.
  if (readLoopRunning_) StartRead();
}

// After sleep the receiver may be another device to the system, and not every USB stack announces
// it again: it is restarted as an arrival restarts it, once per resume.
void FrmMain::Resumed() {
  if (unloaded_) return;
  Program().resumedAt = Os().kernel.GetTickCount();
  LogMessage(u"The computer resumed: the receiver starts again.\r\n");
  StartRead();
}

// --- The window menu ------------------------------------------------------------------------------

void FrmMain::WindowMenu_Click(uint32_t id) {
  // A pick while a dialog of the menu is open (only another program can post one then, the
  // window being disabled) is dropped rather than opening a second dialog over the first.
  if (unloaded_ || menuBusy_) return;
  FlagScope busy(menuBusy_);
  switch (id) {
    case kMenuLearnButton: LearnFromMenu(); break;
    case kMenuOpenSettings: OpenSettings(); break;
    case kMenuReloadSettings: ReloadSettings(); break;
    case kMenuAbout: ShowAbout(); break;
    case kMenuUserGuide: OpenUserGuide(); break;
    case kMenuExit: Os().window.CloseMainWindow(); break;
    default: break;
  }
}

void FrmMain::LearnFromMenu() {
  learn_.Cancel();  // a new learn replaces one that runs
  Text name;
  if (!Os().window.AskText(u"Learn a button", u"Name of the button on the remote:", name)) {
    if (!unloaded_) LogMessage(u"Learning cancelled. Nothing was changed.\r\n");
    return;
  }
  if (unloaded_) return;  // the window was closed while the dialog was open
  learn_.Begin(name, BaudSetting);
}

void FrmMain::OpenSettings() {
  const Text file = SettingsFileName();
  std::string bytes;
  if (!Os().files.ReadFileBytes(file, bytes)) {
    LogMessage(u"Settings.ini could not be opened: there is no readable file at " + file +
               u". The program writes one when a button is learned or the window closes.\r\n");
  } else if (!Os().programs.OpenDocument(file)) {
    LogMessage(u"Settings.ini could not be opened (" + file + u"): no program for it could be started.\r\n");
  }
}

void FrmMain::OpenUserGuide() {
  // Beside the program (Windows, a build), or where the Linux package puts it from /usr/bin.
  const Text folder = Os().folders.ProgramFolder();
  const char16_t separator = Os().folders.PathSeparator();
  const Text beside = folder + separator + u"doc" + separator + u"index.html";
  const Text installed = folder + separator + u".." + separator + u"share" + separator + u"doc" + separator +
                         u"irdesk" + separator + u"html" + separator + u"index.html";
  std::string bytes;
  for (const Text& guide : {beside, installed}) {
    if (!Os().files.ReadFileBytes(guide, bytes)) continue;
    if (!Os().programs.OpenDocument(guide)) {
      LogMessage(u"The user guide could not be opened (" + guide + u"): no program for it could be started.\r\n");
    }
    return;
  }
  LogMessage(u"The user guide is not installed beside the program (" + beside + u").\r\n");
}

void FrmMain::ShowAbout() {
  Os().window.MessageBox(
      VersionText() +
          u"\r\n\r\n"
          u"irdesk turns an infrared remote control into a controller for programs on this computer.\r\n\r\n"
          u"Settings: " +
          SettingsFileName() +
          u"\r\n"
          u"The settings are read again whenever the file changes.\r\n\r\n"
          u"To add a button, pick \"Learn a button...\" in this menu, or run irdesk --learn NAME.",
      u"About irdesk");
}

void FrmMain::LearningEnded(LearnResult result, const Text& line) {
  if (!learnOnce_) return;
  switch (result) {
    case LearnResult::kLearned: exitCode_ = kExitLearned; break;
    case LearnResult::kEnded: exitCode_ = kExitNotLearned; break;
    case LearnResult::kRefused: exitCode_ = kExitRefused; break;
    case LearnResult::kWriteFailed: exitCode_ = kExitWriteFailed; break;
  }
  learnResult_ = line;
  if (!unloaded_) Os().window.CloseMainWindow();
}

// --- Event handlers ------------------------------------------------------------------------------

// The placement written before "Off" and at the session's end is the program's own write: it
// reloads nothing.
void FrmMain::SaveOwnPlacement() {
  settingsWatch_.OwnWrite([this] { SavePlacement(); });
}

void FrmMain::SchedulePressActions() {
  const std::optional<uint32_t> due = irdesk::PressActionsDue();
  if (!due || unloaded_) {
    pressTimer_.Stop();
    return;
  }
  pressTimer_.Start(*due, [this] { PressTimerFired(); });
}

void FrmMain::PressTimerFired() {
  // A failure is shown as the matcher shows one of a button's action; the timing goes on.
  try {
    RunDuePressActions([this] { SaveOwnPlacement(); });
  } catch (const std::exception& failure) {
    Os().window.MessageBox(Os().text.FromAnsi(failure.what()), kAppTitle, BoxKind::kError);
  }
  SchedulePressActions();
}

void FrmMain::ReadCls_ReadMess(const Text& Mess, int16_t m_ID, const ButtonEvent* button) {
  // A press may have set off an action for later, also when this one failed.
  struct Schedule {
    FrmMain& form;
    ~Schedule() { form.SchedulePressActions(); }
  } schedule{*this};
  const auto savePlacement = [this] { SaveOwnPlacement(); };
  // The table the message began with, whatever replaces it meanwhile.
  const std::shared_ptr<const ActionTable> actions = Actions;
  const ActionTable& table = actions != nullptr ? *actions : DefaultActionTable();
  if (Mess == kDeviceNotFound) {
    receiver_ = ReceiverSeen::kMissing;
    UpdateTrayTip();
  }
  // The clients get the button before the program's own actions: its line does not wait on their
  // round trips to other programs, goes out once whatever an action does (fails, shows a box
  // that lets later presses in), and the lines keep the order of the presses.
  if (server_ != nullptr && button != nullptr) server_->BroadcastButton(*button);
  HandleReceiverMessage(Mess, m_ID, BaudSetting, table, savePlacement, button);
}

void FrmMain::oNotify_EventMsg(const Text& strMessage, int32_t ID) { TakeWatchReport(strMessage, ID); }

}  // namespace irdesk
