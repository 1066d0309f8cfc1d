// The operating-system services that irdesk's system code uses, as one interface.
//
// Every service keeps the Windows contract the system relies on: the same arguments, results,
// failure values and order of effects. A handle is a 32-bit value and 0 means none; calls that
// return BOOL return non-zero for success and 0 for failure; CreateFileA fails with
// kInvalidHandle (-1). Three backends implement the interface: win32/ (forwards to user32,
// kernel32, setupapi, hid), linux/ (the same contracts over sysfs, hidraw, eventfd, poll, FLTK and
// Xlib) and sim/ (in memory, scripted, with a record of calls; the unit tests run on it).
//
// System code reaches the backend through Os(); the program or the test installs one with
// InstallOs. Everything runs on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(_WIN32)
#define IRDESK_CALLBACK __stdcall
#else
#define IRDESK_CALLBACK
#endif

namespace irdesk {

// Text inside the system is 16-bit characters; the ANSI code page appears only at this boundary.
using Text = std::u16string;

using Handle = int32_t;  // 32-bit; 0 = none
using WParam = uintptr_t;
using LParam = intptr_t;  // wide enough for an address on every build
using LResult = intptr_t;

// A window procedure, and the timer callback (the same shape: window, message, id, time).
using WndProc = LResult(IRDESK_CALLBACK*)(Handle window, uint32_t message, WParam wParam, LParam lParam);

constexpr Handle kInvalidHandle = -1;  // INVALID_HANDLE_VALUE
constexpr uint32_t kInfinite = 0xFFFFFFFFu;
constexpr int32_t kWaitObject0 = 0;
constexpr int32_t kWaitTimeout = 258;
constexpr int32_t kWaitFailed = -1;

// File access, share, disposition and flags (the Windows values).
constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kGenericWrite = 0x40000000u;
constexpr uint32_t kFileShareRead = 1;
constexpr uint32_t kFileShareWrite = 2;
constexpr uint32_t kOpenExisting = 3;
constexpr uint32_t kFileFlagOverlapped = 0x40000000u;

// SetupDiGetClassDevsA flags.
constexpr uint32_t kDigcfPresent = 0x02;
constexpr uint32_t kDigcfDeviceInterface = 0x10;

// Window messages and constants.
constexpr uint32_t kWmKeyDown = 0x100;
constexpr uint32_t kWmKeyUp = 0x101;
constexpr uint32_t kWmTimer = 0x113;
constexpr uint32_t kWmLButtonDown = 0x201;
constexpr uint32_t kWmLButtonUp = 0x202;
constexpr uint32_t kWmLButtonDblClk = 0x203;
constexpr uint32_t kWmDeviceChange = 0x219;
constexpr WParam kDbtDeviceArrival = 0x8000;
constexpr uint32_t kDbtDevtypDeviceInterface = 5;
constexpr uint32_t kDeviceNotifyAllInterfaceClasses = 4;
constexpr int32_t kGwlWndProc = -4;
// The wake mask of the read wait: QS_KEY, QS_MOUSEMOVE, QS_MOUSEBUTTON, QS_POSTMESSAGE, QS_TIMER,
// QS_PAINT, QS_SENDMESSAGE and QS_HOTKEY. Not Windows' QS_ALLINPUT (0x4FF), which adds QS_RAWINPUT.
constexpr uint32_t kReadWaitWakeMask = 0xFF;
constexpr WParam kMkLButton = 1;  // wParam of a left-button message: the button is down
constexpr uint32_t kVkShift = 0x10;
constexpr uint32_t kQsPostMessage = 0x08;  // posted messages; file watches wake such a wait too
constexpr uint32_t kVkControl = 0x11;
constexpr uint32_t kVkMenu = 0x12;  // Alt
constexpr uint32_t kVkLWin = 0x5B;  // the Windows key; Super on Linux
constexpr uint32_t kVkLeft = 37;
constexpr uint32_t kVkUp = 38;
constexpr uint32_t kVkRight = 39;
constexpr uint32_t kVkDown = 40;
constexpr int32_t kSwShowNormal = 1;

// The Windows records, with the Windows field widths. Addresses inside them are not carried
// across the boundary; only the fields the system uses exist.
struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};
};

struct SecurityAttributes {  // SECURITY_ATTRIBUTES
  uint32_t nLength = 0;
  uint32_t lpSecurityDescriptor = 0;
  int32_t bInheritHandle = 0;
};

struct Overlapped {  // OVERLAPPED; the backend keeps the real record behind it
  uint32_t Internal = 0;
  uint32_t InternalHigh = 0;
  uint32_t Offset = 0;
  uint32_t OffsetHigh = 0;
  Handle hEvent = 0;
};

struct DeviceInterfaceData {  // SP_DEVICE_INTERFACE_DATA (cbSize 28 on the 32-bit build)
  uint32_t cbSize = 0;
  Guid InterfaceClassGuid;
  uint32_t Flags = 0;
  uint32_t Reserved = 0;  // the backend's own index of the interface
};

struct HiddAttributes {  // HIDD_ATTRIBUTES
  uint32_t Size = 0;
  uint16_t VendorID = 0;
  uint16_t ProductID = 0;
  uint16_t VersionNumber = 0;
};

// What a socket's handler is told, from the message pump; several may come together.
constexpr uint32_t kSocketAcceptable = 1;  // a listener has a connection waiting
constexpr uint32_t kSocketReadable = 2;    // data has come, or the connection has ended
constexpr uint32_t kSocketWritable = 4;    // room again after a send that could not take everything
using SocketHandler = std::function<void(Handle socket, uint32_t events)>;

// Whose program is at the far end of a connection, as far as the system can tell.
enum class PeerUser { kSame, kOther, kUnknown };

enum class WindowState { kNormal, kMinimized, kMaximized };

// A window's outer rectangle in twips, frame and caption included, relative to the screen.
struct WindowRect {
  float left = 0;
  float top = 0;
  float width = 0;
  float height = 0;
};

// The screens of the desktop, in twips, in the coordinates of the window's rectangle.
struct ScreenLayout {
  std::vector<WindowRect> screens;  // every screen (monitor); empty when the system names none
  WindowRect primaryWorkArea;       // the primary screen less its task bars and panels
};

// What the platform calls on the main window: Form_Resize and Form_Unload, the end of the user's
// session, and the items the program added to the window's menu.
struct MainWindowEvents {
  std::function<void()> resize;  // size or state changed, and when first shown
  std::function<void()> unload;  // the user closed the window; the window goes afterwards
  // The user's session ends (log off, shut down): the program may be ended without a close. The
  // window and everything else are still there when it runs. (Windows: WM_QUERYENDSESSION and
  // WM_ENDSESSION; the Linux backend has no such notice and never calls it.)
  std::function<void()> sessionEnding;
  std::function<void(uint32_t id)> command;  // the user picked the window-menu item id
};

// One key of real keyboard input: a virtual-key code pressed (down) or released.
struct KeyInput {
  uint32_t virtualKey = 0;
  bool down = true;
  bool operator==(const KeyInput&) const = default;
};

// Variables given to a started program on top of this program's own environment.
using ProgramEnvironment = std::vector<std::pair<std::string, std::string>>;

// An item of the main window's menu. The id has its low four bits clear and lies below 0xF000,
// as Windows asks of the commands of a window's system menu (its WM_SYSCOMMAND value).
struct MenuItem {
  uint32_t id = 0;
  Text text;
};
constexpr uint32_t kMenuIdMask = 0xFFF0;
constexpr uint32_t kMenuIdLimit = 0xF000;

// The most of a file that ReadFileBytes reads.
constexpr size_t kWholeFileLimit = 64u << 20;

// The Windows build's ShutdownCommandLine (the sim behaves as Windows does).
inline constexpr char kWindowsShutdownCommandLine[] = "c:\\windows\\system32\\shutdown.exe -s -f -t 2";

class OsServices {
 public:
  virtual ~OsServices() = default;

  // --- Text at the boundary ---------------------------------------------------------------------
  // The ANSI code page: Windows' active one; Windows-1252 on Linux and in the sim.
  // ToAnsi returns false (and leaves out unchanged) when a character has no one-byte code.
  virtual bool ToAnsi(const Text& text, std::string& out) = 0;
  virtual Text FromAnsi(std::string_view bytes) = 0;

  // --- Private-profile files (GetPrivateProfileStringA, WritePrivateProfileStringA) ---------------
  // Copies the value (or the default) into buffer, cut to size - 1 characters and NUL-ended;
  // returns the number of characters copied without the NUL.
  virtual uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                            char* buffer, uint32_t size, const char* fileName) = 0;
  // What GetPrivateProfileStringA copies for each of keys in section, with defaultValue and a
  // buffer of size characters (without the NUL), in the order of keys: the results of one call
  // per key, from one reading of the file, so that a table of many keys loads in a time that
  // grows with the file and not with the file times the keys. Never fails (what cannot be read
  // gives the default, as the single calls do).
  virtual std::vector<std::string> ReadProfileStrings(const char* section, const std::vector<std::string>& keys,
                                                      const char* defaultValue, uint32_t size,
                                                      const char* fileName) = 0;
  // Creates the file, section or key as needed and replaces an existing value. Non-zero on success.
  virtual int32_t WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                             const char* fileName) = 0;
  // Copies every entry of the first section of that name, "key=value" (or the line without "="),
  // each NUL-ended, with one more NUL after the last; ";" comment lines are left out. Returns the
  // number of characters copied without the last NUL: 0 when the file or section is missing or
  // empty; size - 2 when cut.
  virtual uint32_t GetPrivateProfileSectionA(const char* section, char* buffer, uint32_t size,
                                             const char* fileName) = 0;
  // The folder that holds the program file, without a trailing separator, and the separator that
  // joins a file name to it ("\" on Windows, "/" on Linux).
  virtual Text ProgramFolder() = 0;
  virtual char16_t PathSeparator() = 0;

  // --- Where a user's files lie -----------------------------------------------------------------
  // The folder that holds this user's settings of programs whose own folder is not the user's,
  // without a trailing separator: on Linux $XDG_CONFIG_HOME, or $HOME/.config when that is unset,
  // empty or not an absolute path; empty when there is none (no usable HOME either). Windows has
  // none: its programs keep their settings beside them, as an installation there is the user's.
  virtual Text UserConfigFolder() = 0;
  // True when the file exists, or when this user may create it: its folder exists and the user
  // may write in it. False for a name without a folder part.
  virtual bool FileExistsOrCanBeCreated(const Text& fileName) = 0;
  // Creates the folder and every missing folder above it; folders created are this user's alone
  // (mode 0700 on Linux). True when the folder exists afterwards.
  virtual bool CreateFolder(const Text& folder) = 0;
  // The path as an absolute one: a relative path is taken from the current folder. The path
  // itself when it cannot be made absolute.
  virtual Text AbsolutePath(const Text& path) = 0;

  // --- HID discovery (HidD_GetHidGuid, SetupDi*, HidD_GetAttributes) ------------------------------
  virtual void HidD_GetHidGuid(Guid* guid) = 0;
  // Returns the device information set, or kInvalidHandle.
  virtual Handle SetupDiGetClassDevsA(const Guid* classGuid, uint32_t flags) = 0;
  // Fills data for interface memberIndex; 0 when there is none (end of list) or on failure.
  virtual int32_t SetupDiEnumDeviceInterfaces(Handle deviceInfoSet, const Guid* classGuid, uint32_t memberIndex,
                                              DeviceInterfaceData* data) = 0;
  // detail receives SP_DEVICE_INTERFACE_DETAIL_DATA_A: cbSize in bytes 0..3 (the caller writes 5),
  // the path as NUL-ended ANSI text from byte 4. With detail 0 and size 0 only *requiredSize is set
  // and the call returns 0 (ERROR_INSUFFICIENT_BUFFER), as on Windows.
  virtual int32_t SetupDiGetDeviceInterfaceDetailA(Handle deviceInfoSet, const DeviceInterfaceData* data,
                                                   uint8_t* detail, uint32_t size, uint32_t* requiredSize) = 0;
  virtual int32_t SetupDiDestroyDeviceInfoList(Handle deviceInfoSet) = 0;
  virtual int32_t HidD_GetAttributes(Handle device, HiddAttributes* attributes) = 0;

  // --- Files and devices ------------------------------------------------------------------------
  // Returns a handle or kInvalidHandle.
  virtual Handle CreateFileA(const char* path, uint32_t access, uint32_t share, SecurityAttributes* security,
                             uint32_t disposition, uint32_t flagsAndAttributes) = 0;
  // With an OVERLAPPED record: starts the read and returns at once; the record's event is signalled
  // when the read completes, fails or is cancelled after being pending. The buffer must stay valid
  // until then. Returns non-zero when the read completed at once, 0 when it is pending or failed.
  virtual int32_t ReadFile(Handle file, uint8_t* buffer, uint32_t size, uint32_t* bytesRead,
                           Overlapped* overlapped) = 0;
  // How the overlapped read last started with this record has ended, without waiting for it (what
  // GetOverlappedResult gives without waiting): true when it completed successfully, with
  // *bytesRead the number of bytes it delivered; false while it is still pending, and when it
  // failed (at once or after being pending) or was cancelled, with *bytesRead 0. The file it was
  // started on may have been closed meanwhile.
  virtual bool OverlappedReadResult(const Overlapped* overlapped, uint32_t* bytesRead) = 0;
  // Synchronous write. Non-zero on success.
  virtual int32_t WriteFile(Handle file, const uint8_t* buffer, uint32_t size, uint32_t* bytesWritten) = 0;
  virtual int32_t CancelIo(Handle file) = 0;
  // Closes any handle of this interface (file, device, event). Non-zero on success; its value may be
  // given to the next object created.
  virtual int32_t CloseHandle(Handle handle) = 0;

  // --- Events and the wait that wakes for window input ---------------------------------------------
  // name may be null. Returns the event or 0.
  virtual Handle CreateEventA(bool manualReset, bool initialState, const char* name) = 0;
  // Returns the index of the signalled handle (an auto-reset event is reset by it), count when input
  // of wakeMask is pending for the thread, kWaitTimeout, or kWaitFailed (an invalid handle among
  // handles, for example a closed one). Sleeps without polling.
  virtual int32_t MsgWaitForMultipleObjects(uint32_t count, const Handle* handles, bool waitAll,
                                            uint32_t milliseconds, uint32_t wakeMask) = 0;
  // Processes every pending window message of the thread (timers, device arrival, input, painting).
  virtual void ProcessMessages() = 0;
  virtual uint32_t GetTickCount() = 0;

  // --- The main window --------------------------------------------------------------------------
  // Creates the program's one top-level window, hidden, with its client area of the given design
  // size in twips and its multi-line log text box. Returns its handle.
  virtual Handle CreateMainWindow(int32_t clientWidthTwips, int32_t clientHeightTwips,
                                  MainWindowEvents events) = 0;
  virtual void SetCaption(const Text& caption) = 0;
  virtual void ShowMainWindow() = 0;  // modeless, no owner
  virtual void MoveMainWindow(float left, float top, float width, float height) = 0;  // one operation
  virtual WindowRect MainWindowRect() = 0;
  // The outer rectangle the window has in its normal state, and comes back to from minimised or
  // maximised (GetWindowPlacement's normal position, in screen coordinates). While the window is
  // in its normal state it is MainWindowRect.
  virtual WindowRect MainWindowNormalRect() = 0;
  virtual WindowState MainWindowState() = 0;
  virtual float ScreenHeightTwips() = 0;
  // Every screen and the primary screen's work area. No screens when nothing is known of them
  // (no display).
  virtual ScreenLayout Screens() = 0;
  // True when another copy of the program is already running; the first caller keeps the claim
  // until it ends.
  virtual bool AnotherInstanceRunning() = 0;
  // The log text box: its placement in twips (relative to the client area), its text, and the
  // append (selection start at the end, selection replaced by the text).
  virtual void MoveLogBox(float left, float top, float width, float height) = 0;
  virtual Text LogText() = 0;
  virtual void SetLogText(const Text& text) = 0;
  virtual void AppendToLog(const Text& text) = 0;
  // A modal box with an OK button; it processes window messages while open.
  virtual void MessageBox(const Text& text, const Text& title) = 0;
  // Adds items at the end of the main window's menu: on Windows the window's system menu (the menu
  // of the title bar's icon), after a separator; on Linux a context menu of the log box (right
  // click). A pick reaches MainWindowEvents::command with the item's id, from the message
  // processing. Items whose id breaks the rule of MenuItem are left out. Headless: nothing.
  virtual void AddWindowMenuItems(const std::vector<MenuItem>& items) = 0;
  // Asks for one line of text: a modal dialog titled title with prompt, an edit field holding
  // answer, OK and Cancel; it processes window messages while open. True with the text in answer
  // for OK (or Enter); false, answer unchanged, for Cancel, Escape or the close button, and at
  // once when there is no display.
  virtual bool AskText(const Text& title, const Text& prompt, Text& answer) = 0;
  // Asks the main window to close as the user's close does: the unload event runs from the next
  // message processing, then the window is gone. Headless, the unload event runs all the same.
  virtual void CloseMainWindow() = 0;

  // --- Window procedure, timer, device arrival ----------------------------------------------------
  virtual LParam GetWindowLongA(Handle window, int32_t index) = 0;  // kGwlWndProc: the procedure
  virtual LParam SetWindowLongA(Handle window, int32_t index, LParam value) = 0;  // returns the old one
  virtual LResult CallWindowProcA(LParam previous, Handle window, uint32_t message, WParam wParam,
                                  LParam lParam) = 0;
  // A thread timer when window is 0: returns a new id (0 on failure); callback runs from the pump.
  virtual uintptr_t SetTimer(Handle window, uintptr_t id, uint32_t milliseconds, WndProc callback) = 0;
  virtual int32_t KillTimer(Handle window, uintptr_t id) = 0;
  // filter is a DEV_BROADCAST_DEVICEINTERFACE_A record of filterSize bytes. Returns the
  // registration or 0. Arrivals then reach the window procedure as kWmDeviceChange with
  // kDbtDeviceArrival and lParam the address of the arrival record.
  virtual Handle RegisterDeviceNotificationA(Handle window, const uint8_t* filter, uint32_t filterSize,
                                             uint32_t flags) = 0;
  virtual int32_t UnregisterDeviceNotification(Handle registration) = 0;

  // --- Local sockets ------------------------------------------------------------------------------
  // Listening and connected sockets are handles of their own, closed only by CloseSocket, and never
  // block: what happens on one is handed to its handler from the message pump (ProcessMessages),
  // as window input that ends the wait with count. A connection inherits its listener's handler.
  //
  // Listens for TCP connections on 127.0.0.1:port and on no other address. Returns the listener, or
  // 0 when the port cannot be had.
  virtual Handle ListenOnLoopbackPort(uint16_t port, SocketHandler handler) = 0;
  // Listens on a local (Unix-domain) socket at path, of mode 0600; an empty path is the socket
  // "lircd" in the user's private folder (the one irsim's sockets are in). A socket left there by
  // an ended program is replaced; anything else at the path is left alone. Returns the listener,
  // or 0 (also on a system without local sockets). *where, when given, receives the path.
  virtual Handle ListenOnLocalSocket(const std::string& path, SocketHandler handler, std::string* where) = 0;
  // The next connection waiting at listener, or 0 when none is waiting. *peer tells whose program
  // connected: kOther also when the system could tell but the owner cannot be found.
  virtual Handle AcceptConnection(Handle listener, PeerUser* peer) = 0;
  // Takes up to size bytes that have come: their number, 0 when none are waiting, -1 when the
  // connection has ended (closed by the peer, or failed).
  virtual int32_t ReceiveFromSocket(Handle socket, uint8_t* buffer, uint32_t size) = 0;
  // Hands bytes to the connection: the number it took (0 when it has no room; the handler is told
  // kSocketWritable once it has), or -1 when the connection has ended.
  virtual int32_t SendToSocket(Handle socket, const uint8_t* bytes, uint32_t size) = 0;
  // Closes a listener or a connection (a local listener's socket file goes too). Non-zero on
  // success; no handler hears of the socket afterwards.
  virtual int32_t CloseSocket(Handle socket) = 0;

  // --- Whole files and file watches -------------------------------------------------------------
  // The bytes of the regular file at path (ANSI text, as file names are), into contents. False,
  // contents unchanged, when there is no such file, it is no regular file (a folder, a FIFO: never
  // waited on), it cannot be read (no access, locked by another program) or it is larger than
  // kWholeFileLimit.
  virtual bool ReadFileBytes(const Text& path, std::string& contents) = 0;
  // Watches the file at path: after it may have changed (written, replaced, created, removed, its
  // attributes changed), changed runs from the message processing, once for any number of
  // changes since the last run. Changes of other files of its folder may run it too. A wait whose
  // wake mask holds QS_POSTMESSAGE (0x08) wakes for it as for window input. Returns the watch, or
  // 0 when the folder cannot be watched.
  virtual uint32_t WatchFile(const Text& path, std::function<void()> changed) = 0;
  // Ends the watch; changed does not run afterwards. An unknown watch is ignored.
  virtual void StopWatchingFile(uint32_t watch) = 0;

  // --- The program itself ------------------------------------------------------------------------
  // The arguments the program was started with, after the program's name.
  virtual std::vector<Text> ProgramArguments() = 0;

  // --- Other programs ----------------------------------------------------------------------------
  // The top-level window whose title is windowName (the class is not used), or 0. Letter case does
  // not count, as Windows compares titles: platform/common/title_case.h.
  virtual Handle FindWindowA(const char* windowName) = 0;
  virtual int32_t PostMessageA(Handle window, uint32_t message, WParam wParam, LParam lParam) = 0;
  // Starts commandLine as a new process with the show state and does not wait for it. Returns false
  // when it could not be started.
  virtual bool StartProcess(const char* commandLine, int32_t showState) = 0;
  // Opens the document at path with the user's program for its kind (Windows: the shell's "open";
  // Linux: xdg-open), without waiting. False when nothing could be started.
  virtual bool OpenDocument(const Text& path) = 0;
  // The command line that powers the computer off after 2 seconds, forcing running programs to
  // close, in the way this system gives a desktop user without administrator rights.
  virtual std::string ShutdownCommandLine() = 0;

  // --- Real input, the front window, started programs -----------------------------------------------
  // Brings window to the front and gives it the keyboard focus (restoring it when minimised), as
  // a user's click on it would. True when it is the window with the focus as the call returns;
  // false for no such window or when the system refused (nothing else changes then).
  virtual bool BringWindowToFront(Handle window) = 0;
  // Presses and releases keys in order as real keyboard input, which goes to whatever has the
  // keyboard focus and reaches programs as a keyboard's own (Windows: SendInput; Linux: XTest).
  // True when all were sent; false, with nothing sent, when a key has no place on this system's
  // keyboard or there is no input to send to.
  virtual bool SendKeyInput(const std::vector<KeyInput>& keys) = 0;
  // clicks (1 or 2, a double click) of the left mouse button as real input: at the client origin
  // of window, the pointer moved there first, or where the pointer is when window is 0. True when
  // sent; false for a window that does not exist or no input to send to.
  virtual bool SendClickInput(Handle window, int32_t clicks) = 0;
  // Starts the program of commandLine, shown normally, with environment added to this program's
  // own (replacing a variable of the same name), without a command shell and without waiting for
  // it. Windows gives the command line as written to CreateProcess; Linux splits it into words as
  // a POSIX shell does, with no expansion at all (see CommandLineProblem), and searches the first
  // on PATH. A program that has ended is collected by ProcessMessages, so none stays a zombie.
  // False when nothing could be started.
  virtual bool StartProgram(const std::string& commandLine, const ProgramEnvironment& environment) = 0;
  // Why StartProgram cannot take commandLine as written (a phrase for the log: "an unclosed
  // quote"), or an empty text when it can try.
  virtual std::string CommandLineProblem(const std::string& commandLine) = 0;
  // The names of the keys of the first section called section in fileName that have a value
  // (a line with "="), in file order, each once (the first of equal names, letter case aside);
  // comment lines (";" first) are not keys. Empty when the file or section is missing. (Windows:
  // GetPrivateProfileStringA's listing of a section's keys.)
  virtual std::vector<std::string> ProfileKeyNames(const char* section, const char* fileName) = 0;
};

// The real backend of this build (win32/ or linux/), not installed. Defined only in the native
// backend library.
std::unique_ptr<OsServices> CreateNativeOs();

// The installed backend. Calling it before InstallOs is a programming error.
OsServices& Os();
// Installs backend (not owned) and returns the one it replaces.
OsServices* InstallOs(OsServices* backend);

// Installs a backend for the lifetime of the object; tests use it.
class ScopedOs {
 public:
  explicit ScopedOs(OsServices& backend) : previous_(InstallOs(&backend)) {}
  ~ScopedOs() { InstallOs(previous_); }
  ScopedOs(const ScopedOs&) = delete;
  ScopedOs& operator=(const ScopedOs&) = delete;

 private:
  OsServices* previous_;
};

}  // namespace irdesk
