// The OsServices of Linux: one object of each concern (linux_*.h, each the contract of
// platform/<concern>.h over Linux), made in the order of what they need, around the event loop
// (event_loop.h) that serves them all and the handle table (handle_table.h) that the kernel
// objects, the arrival registrations and the sockets share.
#include "platform/common/cp1252.h"
#include "platform/linux/event_loop.h"
#include "platform/linux/handle_table.h"
#include "platform/linux/linux_kernel_objects.h"
#include "platform/linux/linux_local_sockets.h"
#include "platform/linux/linux_other_programs.h"
#include "platform/linux/linux_profile_files.h"
#include "platform/linux/linux_program_instance.h"
#include "platform/linux/linux_program_window.h"
#include "platform/linux/linux_user_folders.h"
#include "platform/linux/linux_watched_files.h"
#include "platform/linux/linux_window_hooks.h"
#include "platform/os.h"

namespace irdesk {
namespace linux_backend {
namespace {

// The concerns, each made after what it needs. The order of the loop's sources follows from it:
// the devices, the display, the started programs, the later starts' requests, the file watches,
// the arrival sources, the sockets.
struct LinuxConcerns {
  EventLoop loop;
  HandleTable handles;
  Cp1252Codec text;  // Windows-1252, so that the narrow strings are the bytes the Windows build gives
  LinuxProfileFiles profiles;
  LinuxUserFolders folders;
  LinuxKernelObjects kernel{loop, handles};
  LinuxProgramWindow window{loop};
  LinuxOtherPrograms programs{loop};
  // A later start's request: the window shown again, then activated as an action's target is.
  LinuxProgramInstance instance{loop,
                                {[this] {
                                   const Handle shown = window.ShowAgain();
                                   if (shown != 0) programs.BringWindowToFront(shown);
                                   return shown != 0;
                                 },
                                 [this] { return window.DisplayName(); }}};
  LinuxWatchedFiles files{loop};
  LinuxWindowHooks hooks{loop, handles, window};
  LinuxLocalSockets sockets{loop, handles};
};

// The concerns come first, so that the services are bound to objects already made.
class LinuxOs final : private LinuxConcerns, public OsServices {
 public:
  LinuxOs()
      : OsServices(LinuxConcerns::text, LinuxConcerns::profiles, LinuxConcerns::folders, LinuxConcerns::instance,
                   LinuxConcerns::kernel, LinuxConcerns::window, LinuxConcerns::hooks, LinuxConcerns::sockets,
                   LinuxConcerns::files, LinuxConcerns::programs) {
    // The window shown from the tray comes to the front as a later start's does.
    LinuxConcerns::window.SetActivation([this](Handle shown) { LinuxConcerns::programs.BringWindowToFront(shown); });
  }
};

}  // namespace
}  // namespace linux_backend

std::unique_ptr<OsServices> CreateNativeOs() { return std::make_unique<linux_backend::LinuxOs>(); }

}  // namespace irdesk
