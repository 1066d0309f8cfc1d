// The Windows backend: one object of each concern of OsServices (platform/os.h), forwarding to
// user32, kernel32, gdi32, advapi32, setupapi, hid, ws2_32 and shell32, plus the client side of
// the simulated receiver irsim (a named pipe listed among the HID interfaces when IRDESK_SIMULATOR
// names it; irsim_client.h).
//
//   text_codec       Win32TextCodec        the active ANSI code page
//   profile_files    Win32ProfileFiles     kernel32's private-profile calls
//   user_folders     Win32UserFolders      the program's folder, folders and paths
//   watched_files    Win32WatchedFiles     whole-file reads, change notifications
//   local_sockets    Win32LocalSockets     Winsock on the loopback address
//   program_instance Win32ProgramInstance  the arguments, the single-instance claim
//   kernel_objects   Win32KernelObjects    discovery, files and devices, events, the wait, the pump
//   window_hooks     Win32WindowHooks      window procedures, thread timers, arrival registration
//   program_window   Win32ProgramWindow    the main window, its log box, menu and modal boxes
//   other_programs   Win32OtherPrograms    other windows, real input, started programs
//
// What they share: simulator_arrivals (irsim's arrival notice and the arrival registrations),
// windows_api.h (windows.h and the conversions at the boundary). What they are made of:
// hid_discovery and overlapped_reads (of the kernel objects), screen_geometry and text_dialog (of
// the window), irsim_client (the pipe).
#include "platform/win32/windows_api.h"

#include <memory>

#include "platform/os.h"
#include "platform/win32/kernel_objects.h"
#include "platform/win32/local_sockets.h"
#include "platform/win32/other_programs.h"
#include "platform/win32/profile_files.h"
#include "platform/win32/program_instance.h"
#include "platform/win32/program_window.h"
#include "platform/win32/simulator_arrivals.h"
#include "platform/win32/text_codec.h"
#include "platform/win32/user_folders.h"
#include "platform/win32/watched_files.h"
#include "platform/win32/window_hooks.h"

namespace irdesk::win32 {
namespace {

// One object of each concern, each after those it is handed, so that it is destroyed before them.
// The order is also the one the backend's end keeps, last to first: the arrival registrations end,
// then the reads still pending are left to the system, then the single-instance claim, the sockets
// and the file watches go.
struct Concerns {
  Win32TextCodec textCodec;
  Win32ProfileFiles profileFiles;
  Win32UserFolders userFolders{textCodec};
  Win32WatchedFiles watchedFiles;
  Win32LocalSockets localSockets;
  Win32ProgramInstance programInstance;
  SimulatorArrivals simulatorArrivals;  // registers irsim's notice: the one effect of the construction
  Win32KernelObjects kernelObjects{simulatorArrivals, watchedFiles};
  Win32WindowHooks windowHooks{simulatorArrivals};
  Win32ProgramWindow programWindow{simulatorArrivals};
  Win32OtherPrograms otherPrograms{programWindow};
};

// The concerns first, so that OsServices's references bind to constructed objects.
class Win32Os final : private Concerns, public OsServices {
 public:
  Win32Os()
      : OsServices(textCodec, profileFiles, userFolders, programInstance, kernelObjects, programWindow, windowHooks,
                   localSockets, watchedFiles, otherPrograms) {}
  // The main window goes before anything else, while every service its procedure (the program's
  // hook among them) may call still exists.
  ~Win32Os() override { programWindow.DestroyMainWindow(); }
};

}  // namespace
}  // namespace irdesk::win32

namespace irdesk {

std::unique_ptr<OsServices> CreateNativeOs() { return std::make_unique<win32::Win32Os>(); }

}  // namespace irdesk
