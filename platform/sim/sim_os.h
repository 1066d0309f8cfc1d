// SimOs: the in-memory backend that the unit tests run the system code on.
//
// Deterministic and single-threaded. Everything outside the program is scripted by the test:
// HID interfaces and their input reports, the tick count, the window input that the program's
// message processing runs, timers, top-level windows of other programs, files, the answers of
// the main-window services. Every OsServices call is recorded with its arguments and result.
//
// How time and input work:
// - Window input is a queue of functions. ProcessMessages runs them in order until the queue is
//   empty (input posted while it runs is run by the same call, as a message loop does).
// - A wait (MsgWaitForMultipleObjects) returns at once when a handle is signalled (lowest index
//   first) or window input is pending (result count). Otherwise it "sleeps": the next idle step
//   (AtIdle) happens, after its delay in virtual time, and the wait checks again; a finite wait
//   with nothing left to happen advances the tick count by its time and times out. An INFINITE
//   wait with nothing that could ever happen throws SimStalled (or posts stallInput, once).
// - Timers fire only when the test says so (FireTimer), through the input queue.
//
// SimStalled and SimMisuse are not derived from std::exception, so that no catch of
// std::exception in the system code (the matcher's guard, for example) can swallow them; each is
// also printed to standard error when thrown.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/hid_interface.h"
#include "platform/os.h"

namespace irdesk::sim {

// One 64-byte HID input report.
using Report = std::array<uint8_t, 64>;

// A report from its first bytes, the rest 0.
Report MakeReport(std::initializer_list<uint8_t> bytes);

// NTSTATUS values the sim leaves in Overlapped::Internal.
constexpr uint32_t kStatusSuccess = 0;
constexpr uint32_t kStatusPending = 0x103;
constexpr uint32_t kStatusCancelled = 0xC0000120u;
constexpr uint32_t kStatusDeviceNotConnected = 0xC000009Du;
constexpr uint32_t kStatusInvalidHandle = 0xC0000008u;  // a read that fails at once on no device

// The program folder the sim reports.
inline const Text kProgramFolder = u"C:\\irdesk";

// Thrown when the program would wait forever (or waits more often than waitLimit).
struct SimStalled {
  std::string message;
};

// Thrown when the program uses the system in a way Windows does not allow and that would corrupt
// memory there (a second read on an OVERLAPPED record whose read is still pending, a synchronous
// read that could never complete).
struct SimMisuse {
  std::string message;
};

// A scripted HID device interface.
struct HidInterface {
  std::string path{};  // the device path that the detail query gives and CreateFileA opens
  uint16_t vendorId = kReceiverVendorId;
  uint16_t productId = kReceiverProductId;
  uint16_t versionNumber = 0x0100;
  bool openFails = false;  // CreateFileA gives kInvalidHandle
  // The size query (detail 0, size 0) reports this instead of the true size.
  std::optional<uint32_t> reportedRequiredSize{};
  bool sizeQueryLeavesSizeUnset = false;  // the size query does not write *requiredSize
  bool detailFails = false;               // the detail call with a buffer returns 0, writes nothing
  bool writeFails = false;                // WriteFile returns 0
  // Queued on every handle opened on this interface with kFileFlagOverlapped.
  std::vector<Report> reportsOnOpen{};
};

// One recorded OsServices call. args: the arguments as text, joined by ", " (strings as they are,
// null pointers as "null", handles and counts in decimal, flags as 0x.. hex).
struct Call {
  std::string name;
  std::string args;
  int64_t result = 0;
};

struct FileOpen {
  std::string path;
  uint32_t access = 0;
  uint32_t share = 0;
  std::optional<SecurityAttributes> security;
  uint32_t disposition = 0;
  uint32_t flags = 0;
  Handle result = 0;
};

struct Write {
  Handle handle = 0;
  std::string path;  // of the device; empty when the handle was not an open device
  std::vector<uint8_t> bytes;
  int32_t result = 0;
};

struct Wait {
  std::vector<Handle> handles;
  bool waitAll = false;
  uint32_t milliseconds = 0;
  uint32_t wakeMask = 0;
  int32_t result = 0;
};

// A read that ended after being pending, or at once with data.
struct Completion {
  Handle file = 0;
  uint32_t status = 0;
  uint32_t bytes = 0;
};

struct Posted {
  Handle window = 0;
  uint32_t message = 0;
  WParam wParam = 0;
  LParam lParam = 0;
};

struct Box {
  Text text;
  Text title;
};

struct StartedProcess {
  std::string commandLine;
  int32_t showState = 0;
};

// Real input as sent, with the window that had the keyboard focus then.
struct KeyInputSent {
  Handle focus = 0;
  std::vector<KeyInput> keys;
};

struct ClickInputSent {
  Handle window = 0;  // 0: where the pointer was
  int32_t clicks = 0;
  Handle focus = 0;
};

struct StartedProgram {
  std::string commandLine;
  ProgramEnvironment environment;
};

struct Timer {
  Handle window = 0;
  uintptr_t id = 0;
  uint32_t milliseconds = 0;
  WndProc callback = nullptr;
};

// The far end of a connection to one of the program's listeners, played by the test.
struct Peer {
  Handle listener = 0;
  PeerUser user = PeerUser::kSame;
  Handle socket = 0;          // the program's end, once accepted (0 before, and after its close)
  bool accepted = false;
  bool closedByProgram = false;
  bool closedByPeer = false;
  std::string toProgram;      // sent by the peer, not yet received by the program
  std::string received;       // every byte the program has sent it
  size_t room = SIZE_MAX;     // bytes the connection still takes before it is full
  bool wantsRoom = false;     // a send found it full: the program hears of room when it has some
};

struct Registration {
  Handle handle = 0;
  Handle window = 0;
  std::vector<uint8_t> filter;
  uint32_t flags = 0;
  bool live = true;
};

class SimOs : public TextCodec, public ProfileFiles, public UserFolders, public ProgramInstance, public KernelObjects,
                      public ProgramWindow, public WindowHooks, public LocalSockets, public WatchedFiles,
                      public OtherPrograms, public OsServices {
 public:
  SimOs();
  ~SimOs() override;
  SimOs(const SimOs&) = delete;
  SimOs& operator=(const SimOs&) = delete;

  // The most recently constructed SimOs still alive (the default window procedure records into it).
  static SimOs* Active();

  // ===== Test API ===============================================================================

  // --- Record of calls ---
  std::vector<Call> calls;
  size_t Count(std::string_view name) const;
  std::vector<Call> CallsNamed(std::string_view name) const;
  std::vector<std::string> CallNames() const;
  // Index in calls of the first call named name at or after from, or -1.
  ptrdiff_t IndexOf(std::string_view name, size_t from = 0) const;
  void ClearCalls();  // clears calls and every typed record below
  std::vector<FileOpen> opens;
  std::vector<Write> writes;
  std::vector<Wait> waits;
  std::vector<Completion> completions;
  // Non-zero, non-(-1) handle values passed to a call while no object had that value.
  std::vector<Handle> closedHandleUses;

  // --- HID interfaces ---
  // Lists the interface after the ones added before it (the enumeration order). Returns its id.
  size_t AddInterface(HidInterface hid);
  // The interface disappears (unplug): no longer listed or openable; reads pending on its handles
  // complete with kStatusDeviceNotConnected (event signalled); later reads and writes on them fail
  // at once without signalling.
  void RemoveInterface(const std::string& path);
  // The scripted data of the listed interface with that path (letter case ignored), or null.
  HidInterface* FindInterface(const std::string& path);
  // Open device handles of the interface, oldest first; only those opened with kFileFlagOverlapped
  // when overlappedOnly.
  std::vector<Handle> HandlesOf(const std::string& path, bool overlappedOnly = false) const;
  // Completes the oldest read pending on the device handle with the report (event signalled), or
  // queues the report for the next read. False when device is not an open device handle.
  bool DeliverReport(Handle device, const Report& report);
  // The same for every handle opened with kFileFlagOverlapped on the interface; returns how many.
  int DeliverReport(const std::string& path, const Report& report);
  bool HasPendingRead(Handle device) const;
  size_t QueuedReports(Handle device) const;
  bool failClassDevs = false;  // SetupDiGetClassDevsA gives kInvalidHandle

  // --- Handles and events ---
  bool IsOpen(Handle handle) const;
  size_t OpenHandleCount() const;
  bool IsSignalled(Handle event) const;     // false when not an open event
  bool SignalEvent(Handle event);           // SetEvent; false when not an open event
  int failEventCreates = 0;                 // the next this many CreateEventA calls return 0

  // --- Time ---
  uint32_t tick = 0;                 // what GetTickCount returns
  uint32_t tickAdvancePerRead = 0;   // added to tick after every GetTickCount call

  // --- Window input and idle steps ---
  // Window input: run by the next ProcessMessages (also the one inside a pumping MessageBox).
  void PostInput(std::function<void()> input);
  size_t PendingInput() const { return input_.size(); }
  // Something that happens while the program sleeps in a wait, delayMs of virtual time after the
  // sleep starts (or after the step before it). It runs inside the wait, so it should only change
  // the outside world: deliver a report, signal an event, PostInput.
  void AtIdle(std::function<void()> step, uint32_t delayMs = 0);
  // Window input that arrives while the program sleeps: AtIdle that posts input.
  void InputAtIdle(std::function<void()> input, uint32_t delayMs = 0);
  size_t PendingIdleSteps() const { return idle_.size(); }
  // When set, a wait that would stall posts this as window input (and clears it) instead of
  // throwing SimStalled; e.g. a test that lets the program run until it is idle, then stops it.
  std::function<void()> stallInput;
  uint64_t waitLimit = 1000000;  // more MsgWaitForMultipleObjects calls than this throw SimStalled
  uint64_t WaitCount() const { return waitCount_; }
  int processMessagesCount = 0;

  // --- Timers ---
  std::vector<Timer> timers;  // the live ones
  bool failSetTimer = false;
  // Posts the timer's tick as window input: when it runs and the timer is still live, its callback
  // gets (window, kWmTimer, id, tick) (or the window's procedure, when there is no callback).
  void FireTimer(uintptr_t id);
  void FireTimers();  // FireTimer for every live timer

  // --- Main window ---
  Handle MainWindow() const { return mainWindow_; }  // 0 before CreateMainWindow
  MainWindowEvents mainWindowEvents;
  Text caption;
  int showCount = 0;
  bool windowVisible = false;
  // Outer rectangle. CreateMainWindow puts it at 0, 0 with the client size plus the sim's frame
  // (kFrameWidthTwips, kFrameHeightTwips). MoveMainWindow sets it; when the size changes the resize
  // event runs at once, as WM_SIZE is sent on Windows; the first ShowMainWindow runs it too.
  static constexpr float kFrameWidthTwips = 120;
  static constexpr float kFrameHeightTwips = 400;
  WindowRect windowRect;
  WindowState windowState = WindowState::kNormal;
  // Where the window comes back to from minimised or maximised: it follows windowRect while the
  // window is in its normal state (CreateMainWindow, MoveMainWindow, UserMove), and is what
  // MainWindowNormalRect gives in the other states.
  WindowRect normalRect;
  float screenHeightTwips = 11520;  // 768 pixels
  // What Screens gives: by default no screens, which the program takes as nothing known.
  ScreenLayout screenLayout;
  bool anotherInstance = false;
  WindowRect logBoxRect;
  int logBoxMoves = 0;
  Text logText;
  // Posted as window input: the user changes the window's state / size (resize event), closes it
  // (unload event, then the window is gone).
  void UserSetState(WindowState state);
  void UserMove(float left, float top, float width, float height);
  void UserClose();
  // Posted as window input: the user's session ends (the sessionEnding event).
  void UserEndSession();
  bool WindowClosed() const { return windowClosed_; }

  // --- Message boxes ---
  std::vector<Box> messageBoxes;
  // Called while the box is open, before it pumps.
  std::function<void(const Box&)> onMessageBox;
  // A modal box runs a message loop: when true (the default) the box processes every pending
  // window input once before the user's OK closes it.
  bool messageBoxPumps = true;

  // --- The window menu and the text dialog ---
  std::vector<MenuItem> menuItems;  // what AddWindowMenuItems added, in order
  // Posted as window input: the user picks the menu item (the command event with its id).
  void UserPicksMenuItem(uint32_t id);
  // Every AskText, as title and prompt (in Box's text and title: prompt, title).
  std::vector<Box> askedTexts;
  // The user's answers to the next AskText calls, in order: a text for OK, nothing for Cancel.
  // With none left, the user cancels.
  std::deque<std::optional<Text>> askTextAnswers;
  // Called while the dialog is open, before it pumps (as messageBoxPumps says) and is answered.
  std::function<void(const Box&)> onAskText;

  // --- File watches (every change of a watched file through this sim, or NotifyFileChanged) ---
  // Posts the change of the file as window input to every watch of it: the watch's callback runs,
  // once for all changes posted before it runs.
  void NotifyFileChanged(const std::string& name);
  size_t LiveWatches() const { return watches_.size(); }
  // ReadFileBytes fails for these files (lower case), as for a file that cannot be read.
  std::vector<std::string> unreadableFiles;

  // --- The program ---
  std::vector<Text> programArguments;  // what ProgramArguments gives
  int closeRequests = 0;                // CloseMainWindow calls

  // --- Window procedures, device notifications ---
  // Calls the window's current procedure now (SendMessage); 0 for an unknown window.
  LResult SendToWindow(Handle window, uint32_t message, WParam wParam, LParam lParam);
  // Posted as window input: the record of a device-interface arrival with that name
  // (DEV_BROADCAST_DEVICEINTERFACE_A: size 28 + name + NUL, type 5, the HID class GUID) goes to the
  // current procedure of every window with a live registration, as kWmDeviceChange with
  // kDbtDeviceArrival and lParam the record's address.
  void DeliverArrival(const std::string& name);
  // The same with any wParam and record bytes.
  void DeliverDeviceChange(WParam wParam, std::vector<uint8_t> record);
  std::vector<Registration> registrations;
  bool failRegistration = false;

  // --- Other programs ---
  // A top-level window of another program; returns its handle.
  Handle AddTopLevelWindow(const std::string& title);
  void RemoveTopLevelWindow(Handle window);
  std::vector<Posted> posted;  // every PostMessageA
  std::vector<StartedProcess> startedProcesses;
  bool startProcessResult = true;
  // Real input and the front window. BringWindowToFront gives an existing window the focus
  // unless refuseFront; every real input sent is recorded with the focus it found.
  Handle focusWindow = 0;
  bool refuseFront = false;
  bool sendInputResult = true;
  std::vector<KeyInputSent> keyInputs;
  std::vector<ClickInputSent> clickInputs;
  std::vector<StartedProgram> startedPrograms;
  bool startProgramResult = true;
  // CommandLineProblem's answer; unset: none, as on Windows.
  std::function<std::string(const std::string&)> commandLineProblem;
  std::vector<Text> openedDocuments;  // every OpenDocument
  bool openDocumentResult = true;

  // --- Sockets ---
  // Listeners: handle -> what was asked ("tcp 8765" or "local PATH"); failListen makes every
  // listen fail. Socket handles come from their own range.
  std::map<Handle, std::string> listeners;
  bool failListen = false;
  // A peer connects to the listener: posted as window input that tells the listener's handler.
  // Returns the peer's index in peers.
  size_t Connect(Handle listener, PeerUser user = PeerUser::kSame);
  // The peer sends bytes / closes its end: the program's handler hears of it as window input.
  void PeerSends(size_t peer, std::string bytes);
  void PeerCloses(size_t peer);
  // The peer reads: its connection has room for more bytes again.
  void PeerMakesRoom(size_t peer, size_t bytes);
  std::vector<Peer> peers;
  size_t OpenSocketCount() const;

  // --- Files (private-profile calls), names compared without regard to letter case ---
  void SetFile(const std::string& name, std::string contents);
  std::optional<std::string> File(const std::string& name) const;
  void RemoveFile(const std::string& name);
  bool failProfileWrites = false;

  // --- Where a user's files lie ---
  Text userConfigFolder;  // what UserConfigFolder returns; empty (none) as on Windows
  // Folders in which no file may be created: FileExistsOrCanBeCreated is false for a file in one
  // of them that is not among the files. Compared without regard to letter case.
  std::vector<Text> readOnlyFolders;
  std::vector<Text> createdFolders;  // every CreateFolder that succeeded, in order
  // Folders that are not there until CreateFolder makes them: WatchFile fails for a file in one.
  // Lower case.
  std::vector<std::string> missingFolders;
  bool failCreateFolder = false;
  Text currentFolder = u"C:\\work";  // AbsolutePath puts it before a relative path

  // ===== OsServices ==============================================================================
  bool ToAnsi(const Text& text, std::string& out) override;
  Text FromAnsi(std::string_view bytes) override;
  uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue, char* buffer,
                                    uint32_t size, const char* fileName) override;
  // Recorded as "ReadProfileStrings(section, N keys, default, size, file)", then answered with
  // one GetPrivateProfileStringA per key (recorded as those are): the sim's files are in memory.
  std::vector<std::string> ReadProfileStrings(const char* section, const std::vector<std::string>& keys,
                                              const char* defaultValue, uint32_t size, const char* fileName) override;
  int32_t WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                     const char* fileName) override;
  uint32_t GetPrivateProfileSectionA(const char* section, char* buffer, uint32_t size, const char* fileName) override;
  Text ProgramFolder() override;
  char16_t PathSeparator() override;
  Text UserConfigFolder() override;
  bool FileExistsOrCanBeCreated(const Text& fileName) override;
  bool CreateFolder(const Text& folder) override;
  Text AbsolutePath(const Text& path) override;
  void HidD_GetHidGuid(Guid* guid) override;
  Handle SetupDiGetClassDevsA(const Guid* classGuid, uint32_t flags) override;
  int32_t SetupDiEnumDeviceInterfaces(Handle deviceInfoSet, const Guid* classGuid, uint32_t memberIndex,
                                      DeviceInterfaceData* data) override;
  int32_t SetupDiGetDeviceInterfaceDetailA(Handle deviceInfoSet, const DeviceInterfaceData* data, uint8_t* detail,
                                           uint32_t size, uint32_t* requiredSize) override;
  int32_t SetupDiDestroyDeviceInfoList(Handle deviceInfoSet) override;
  int32_t HidD_GetAttributes(Handle device, HiddAttributes* attributes) override;
  Handle CreateFileA(const char* path, uint32_t access, uint32_t share, SecurityAttributes* security,
                     uint32_t disposition, uint32_t flagsAndAttributes) override;
  int32_t ReadFile(Handle file, uint8_t* buffer, uint32_t size, uint32_t* bytesRead,
                   Overlapped* overlapped) override;
  // Reads the status and count that the sim left in the record (Internal, InternalHigh).
  bool OverlappedReadResult(const Overlapped* overlapped, uint32_t* bytesRead) override;
  int32_t WriteFile(Handle file, const uint8_t* buffer, uint32_t size, uint32_t* bytesWritten) override;
  int32_t CancelIo(Handle file) override;
  int32_t CloseHandle(Handle handle) override;
  Handle CreateEventA(bool manualReset, bool initialState, const char* name) override;
  int32_t MsgWaitForMultipleObjects(uint32_t count, const Handle* handles, bool waitAll, uint32_t milliseconds,
                                    uint32_t wakeMask) override;
  void ProcessMessages() override;
  uint32_t GetTickCount() override;
  Handle CreateMainWindow(int32_t clientWidthTwips, int32_t clientHeightTwips, MainWindowEvents events) override;
  void SetCaption(const Text& caption) override;
  void ShowMainWindow() override;
  void MoveMainWindow(float left, float top, float width, float height) override;
  WindowRect MainWindowRect() override;
  WindowRect MainWindowNormalRect() override;
  WindowState MainWindowState() override;
  float ScreenHeightTwips() override;
  ScreenLayout Screens() override;
  bool AnotherInstanceRunning() override;
  void MoveLogBox(float left, float top, float width, float height) override;
  Text LogText() override;
  void SetLogText(const Text& text) override;
  void AppendToLog(const Text& text) override;
  void MessageBox(const Text& text, const Text& title) override;
  void AddWindowMenuItems(const std::vector<MenuItem>& items) override;
  bool AskText(const Text& title, const Text& prompt, Text& answer) override;
  void CloseMainWindow() override;
  bool ReadFileBytes(const Text& path, std::string& contents) override;
  uint32_t WatchFile(const Text& path, std::function<void()> changed) override;
  void StopWatchingFile(uint32_t watch) override;
  std::vector<Text> ProgramArguments() override;
  LParam GetWindowLongA(Handle window, int32_t index) override;
  LParam SetWindowLongA(Handle window, int32_t index, LParam value) override;
  LResult CallWindowProcA(LParam previous, Handle window, uint32_t message, WParam wParam, LParam lParam) override;
  uintptr_t SetTimer(Handle window, uintptr_t id, uint32_t milliseconds, WndProc callback) override;
  int32_t KillTimer(Handle window, uintptr_t id) override;
  Handle RegisterDeviceNotificationA(Handle window, const uint8_t* filter, uint32_t filterSize,
                                     uint32_t flags) override;
  int32_t UnregisterDeviceNotification(Handle registration) override;
  Handle FindWindowA(const char* windowName) override;
  int32_t PostMessageA(Handle window, uint32_t message, WParam wParam, LParam lParam) override;
  bool StartProcess(const char* commandLine, int32_t showState) override;
  Handle ListenOnLoopbackPort(uint16_t port, SocketHandler handler) override;
  Handle ListenOnLocalSocket(const std::string& path, SocketHandler handler, std::string* where) override;
  Handle AcceptConnection(Handle listener, PeerUser* peer) override;
  int32_t ReceiveFromSocket(Handle socket, uint8_t* buffer, uint32_t size) override;
  int32_t SendToSocket(Handle socket, const uint8_t* bytes, uint32_t size) override;
  int32_t CloseSocket(Handle socket) override;
  bool OpenDocument(const Text& path) override;
  // The Windows command line, as the sim otherwise behaves like Windows.
  std::string ShutdownCommandLine() override { return kWindowsShutdownCommandLine; }
  bool BringWindowToFront(Handle window) override;
  bool SendKeyInput(const std::vector<KeyInput>& keys) override;
  bool SendClickInput(Handle window, int32_t clicks) override;
  bool StartProgram(const std::string& commandLine, const ProgramEnvironment& environment) override;
  std::string CommandLineProblem(const std::string& commandLine) override;
  std::vector<std::string> ProfileKeyNames(const char* section, const char* fileName) override;

  // The window procedure every window starts with: records "DefWindowProc" and returns 0.
  static LResult IRDESK_CALLBACK DefaultWindowProc(Handle window, uint32_t message, WParam wParam, LParam lParam);

 private:
  struct EventObject {
    bool manualReset = false;
    bool signalled = false;
    std::string name;
  };
  struct PendingRead {
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    Overlapped* overlapped = nullptr;
    std::shared_ptr<EventObject> event;
  };
  struct DeviceObject {
    size_t interfaceId = 0;
    uint32_t access = 0;
    uint32_t flags = 0;
    std::deque<Report> queue;
    std::deque<PendingRead> pending;
  };
  struct InfoSet {
    std::vector<size_t> interfaceIds;
  };
  enum class Kind { kEvent, kDevice, kInfoSet };
  struct Entry {
    Kind kind = Kind::kEvent;
    std::shared_ptr<EventObject> event;
    std::shared_ptr<DeviceObject> device;
    std::shared_ptr<InfoSet> infoSet;
  };
  struct InterfaceSlot {
    HidInterface hid;
    bool present = true;
  };
  struct IdleStep {
    std::function<void()> step;
    uint32_t delayMs = 0;
  };
  struct TopLevel {
    Handle handle = 0;
    std::string title;
  };

  Handle NewHandle(Entry entry);
  Entry* Find(Handle handle, bool noteIfClosed = true);
  DeviceObject* FindDevice(Handle handle);
  void NoteClosedUse(Handle handle);
  void Record(std::string name, std::string args, int64_t result);
  void CompleteRead(Handle file, DeviceObject& device, PendingRead read, const Report* report, uint32_t status);
  void CancelReads(Handle file, DeviceObject& device, uint32_t status);
  bool RecordPending(const Overlapped* overlapped) const;  // a read pending on any device uses it
  bool IsWindow(Handle window) const;
  [[noreturn]] void Stall(const std::string& why);
  [[noreturn]] static void Misuse(const std::string& why);

  std::map<Handle, Entry> handles_;
  std::vector<InterfaceSlot> interfaces_;
  std::deque<std::function<void()>> input_;
  std::deque<IdleStep> idle_;
  uint64_t waitCount_ = 0;
  Handle mainWindow_ = 0;
  bool windowClosed_ = false;
  bool everShown_ = false;
  std::vector<TopLevel> topLevels_;
  Handle nextTopLevel_ = 0x20010;
  Handle nextRegistration_ = 0x30010;
  uintptr_t nextTimerId_ = 1;
  std::map<Handle, std::map<int32_t, LParam>> windowLongs_;
  std::map<std::string, std::string> files_;  // key: lower-case name
  // Sockets: listener -> its handler; connection -> its peer's index.
  Handle NewSocketHandle();
  void TellSocket(Handle socket, uint32_t events);
  std::map<Handle, SocketHandler> socketHandlers_;
  std::map<Handle, size_t> connections_;
  Handle nextSocket_ = 0x40010;
  struct FileWatch {
    std::string name;  // lower case
    std::function<void()> changed;
    bool posted = false;  // a change is posted and has not run yet
  };
  std::map<uint32_t, FileWatch> watches_;
  uint32_t nextWatch_ = 1;
  SimOs* previousActive_ = nullptr;
};

}  // namespace irdesk::sim
