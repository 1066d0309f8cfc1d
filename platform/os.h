// The operating-system services that irdesk's system code uses: one interface per concern, each in
// its own header, and OsServices, which holds one of each.
//
//   text_codec.h        TextCodec        the ANSI code page at the boundary
//   profile_files.h     ProfileFiles     private-profile files (Settings.ini)
//   user_folders.h      UserFolders      the program's and the user's folders, paths
//   program_instance.h  ProgramInstance  the program's arguments, another running copy
//   kernel_objects.h    KernelObjects    HID discovery, devices, events, the wait, the pump, ticks
//   program_window.h    ProgramWindow    the main window, its log box, menu and modal boxes
//   window_hooks.h      WindowHooks      window procedure, thread timer, device arrival
//   local_sockets.h     LocalSockets     listening and connected sockets
//   watched_files.h     WatchedFiles     whole-file reads and file watches
//   other_programs.h    OtherPrograms    other programs' windows, real input, starting programs
//
// Three backends implement every concern: win32/ (forwards to user32, kernel32, setupapi, hid),
// linux/ (the same contracts over sysfs, hidraw, poll, FLTK and Xlib) and sim/ (in memory,
// scripted, with a record of calls; the unit tests run on it).
//
// The code that follows the program's design reaches the installed services through Os(); code
// that is logic (the matcher, the action table, the server) is handed the one or two concerns it
// needs. The program or the test installs a backend with InstallOs. Everything runs on one thread.
#pragma once

#include <memory>

#include "platform/kernel_objects.h"
#include "platform/local_sockets.h"
#include "platform/other_programs.h"
#include "platform/profile_files.h"
#include "platform/program_instance.h"
#include "platform/program_window.h"
#include "platform/text_codec.h"
#include "platform/types.h"
#include "platform/user_folders.h"
#include "platform/watched_files.h"
#include "platform/window_hooks.h"

namespace irdesk {

// One service of each concern. A backend derives from it and lends it its own objects, which
// outlive it.
class OsServices {
 public:
  OsServices(TextCodec& text, ProfileFiles& profiles, UserFolders& folders, ProgramInstance& instance,
             KernelObjects& kernel, ProgramWindow& window, WindowHooks& hooks, LocalSockets& sockets,
             WatchedFiles& files, OtherPrograms& programs)
      : text(text),
        profiles(profiles),
        folders(folders),
        instance(instance),
        kernel(kernel),
        window(window),
        hooks(hooks),
        sockets(sockets),
        files(files),
        programs(programs) {}
  virtual ~OsServices() = default;
  OsServices(const OsServices&) = delete;
  OsServices& operator=(const OsServices&) = delete;

  TextCodec& text;
  ProfileFiles& profiles;
  UserFolders& folders;
  ProgramInstance& instance;
  KernelObjects& kernel;
  ProgramWindow& window;
  WindowHooks& hooks;
  LocalSockets& sockets;
  WatchedFiles& files;
  OtherPrograms& programs;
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
