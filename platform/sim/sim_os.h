// SimOs: the sim as one backend. A world (sim_world.h: the record of calls, time, window input,
// idle steps, handles, windows and files) with one fake of each concern, named as OsServices names
// them, and the OsServices made of those fakes that a test installs:
//
//   sim::SimOs sim;
//   ScopedOs use{sim};
//   sim.kernel.AddInterface({kReceiverPath});  // a concern's test API: on its fake
//   EXPECT_EQ(sim.Count("CreateFileA"), 1u);    // the world's: on the SimOs itself
//
// The system code reaches the same fakes through Os().kernel and the others.
#pragma once

#include "platform/os.h"
#include "platform/sim/sim_kernel_objects.h"
#include "platform/sim/sim_local_sockets.h"
#include "platform/sim/sim_other_programs.h"
#include "platform/sim/sim_profile_files.h"
#include "platform/sim/sim_program_instance.h"
#include "platform/sim/sim_program_window.h"
#include "platform/sim/sim_text_codec.h"
#include "platform/sim/sim_user_folders.h"
#include "platform/sim/sim_watched_files.h"
#include "platform/sim/sim_window_hooks.h"
#include "platform/sim/sim_world.h"

namespace irdesk::sim {

class SimOs : public SimWorld {
 public:
  SimOs() = default;

  // The most recently constructed world still alive, when it is a SimOs.
  static SimOs* Active() { return dynamic_cast<SimOs*>(SimWorld::Active()); }

  SimTextCodec text{*this};
  SimProfileFiles profiles{*this};
  SimUserFolders folders{*this};
  SimProgramInstance instance{*this};
  SimKernelObjects kernel{*this};
  SimProgramWindow window{*this};
  SimWindowHooks hooks{*this};
  SimLocalSockets sockets{*this};
  SimWatchedFiles files{*this};
  SimOtherPrograms programs{*this, window};

  // What Os() gives while the sim is installed.
  OsServices services{text, profiles, folders, instance, kernel, window, hooks, sockets, files, programs};
  operator OsServices&() { return services; }
};

}  // namespace irdesk::sim
