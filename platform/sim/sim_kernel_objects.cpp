// The kernel-objects fake: handles, events, the wait, the pump and the tick count. HID discovery and
// the devices are in sim_kernel_devices.cpp.
#include "platform/sim/sim_kernel_objects.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include "platform/sim/sim_call_text.h"

namespace irdesk::sim {

using detail::Args;
using detail::Hex;

// Empties the records only. Handles, scripted interfaces and the fail settings stay as they are.
void SimKernelObjects::ClearRecords() {
  opens.clear();
  writes.clear();
  waits.clear();
  completions.clear();
}

int32_t SimKernelObjects::CloseHandle(Handle handle) {
  int32_t result = 0;
  HandleObject* object = world.FindHandle(handle);
  // A device information set is no kernel object: CloseHandle does not close it.
  if (object != nullptr && dynamic_cast<InfoSet*>(object) == nullptr) {
    // The waiting reads must end before the handle goes. Otherwise their records would stay at
    // kStatusPending and nobody waiting on their events would wake.
    if (auto* device = dynamic_cast<DeviceObject*>(object)) CancelReads(handle, *device, kStatusCancelled);
    world.RemoveHandle(handle);
    result = 1;
  }
  world.Record("CloseHandle", Args(handle), result);
  return result;
}

// ===== Events ====================================================================================

bool SimKernelObjects::IsSignalled(Handle event) const {
  const EventObject* object = Peek<EventObject>(event);
  return object != nullptr && object->signalled;
}

bool SimKernelObjects::SignalEvent(Handle event) {
  EventObject* object = Peek<EventObject>(event);
  if (object == nullptr) return false;
  // An auto-reset event stays signalled until one wait takes it; signalling it twice before that
  // still wakes only one wait.
  object->signalled = true;
  return true;
}

Handle SimKernelObjects::CreateEventA(bool manualReset, bool initialState, const char* name) {
  Handle result = 0;
  // Counts down on each failure: with 2, the next two calls return 0 and the third creates an
  // event.
  if (failEventCreates > 0) {
    --failEventCreates;
  } else {
    std::shared_ptr<EventObject> object;
    if (name != nullptr) {
      for (const auto& [handle, entry] : world.Handles()) {
        auto event = std::dynamic_pointer_cast<EventObject>(entry);
        // A name that is already open gives a second handle to the same event, and manualReset and
        // initialState are then ignored. Letter case matters here, unlike in paths. An empty name
        // does not match anything, so each such call makes a new event.
        if (event && !event->name.empty() && event->name == name) object = event;
      }
    }
    if (!object) {
      object = std::make_shared<EventObject>();
      object->manualReset = manualReset;
      object->signalled = initialState;
      object->name = name != nullptr ? name : "";
    }
    result = world.AddHandle(std::move(object));
  }
  world.Record("CreateEventA", Args(manualReset, initialState, name), result);
  return result;
}

// ===== The wait, the pump, the tick count ========================================================

int32_t SimKernelObjects::MsgWaitForMultipleObjects(uint32_t count, const Handle* handles, bool waitAll,
                                                    uint32_t milliseconds, uint32_t wakeMask) {
  world.CountWait();
  Wait wait;
  wait.waitAll = waitAll;
  wait.milliseconds = milliseconds;
  wait.wakeMask = wakeMask;
  if (handles != nullptr) wait.handles.assign(handles, handles + count);

  // Every exit goes through here, so that failed waits are recorded too. It moves wait into the
  // records and must therefore run only once per call.
  auto finish = [&](int32_t result) {
    wait.result = result;
    std::ostringstream list;
    list << "[";
    for (size_t i = 0; i < wait.handles.size(); ++i) list << (i ? " " : "") << wait.handles[i];
    list << "]";
    world.Record("MsgWaitForMultipleObjects", Args(count, list.str(), waitAll, milliseconds, Hex{wakeMask}), result);
    waits.push_back(std::move(wait));
    return result;
  };

  // Windows allows 64 objects in a wait and keeps one place for the input, which leaves 63
  // handles.
  if (count > 63 || (count > 0 && handles == nullptr)) return finish(kWaitFailed);
  // The wait holds the objects, as Windows does: closing a handle meanwhile does not end it.
  std::vector<std::shared_ptr<EventObject>> objects;
  for (uint32_t i = 0; i < count; ++i) {
    HandleObject* object = world.FindHandle(handles[i]);
    if (object == nullptr || dynamic_cast<InfoSet*>(object) != nullptr) return finish(kWaitFailed);
    // Null for a device: valid, never signalled in the sim.
    objects.push_back(std::dynamic_pointer_cast<EventObject>(world.Handles().at(handles[i])));
  }

  uint32_t remaining = milliseconds;
  for (;;) {
    if (waitAll && count > 0) {
      // Checks all events before resetting any: with one of two auto-reset events signalled,
      // neither is consumed. A device among the handles keeps this from coming true.
      bool all = std::all_of(objects.begin(), objects.end(), [](const auto& o) { return o && o->signalled; });
      if (all) {
        for (auto& o : objects) {
          if (!o->manualReset) o->signalled = false;
        }
        return finish(kWaitObject0);
      }
    } else {
      // The lowest signalled index wins and only that event is reset. With the second and third of
      // three signalled, the result is kWaitObject0 + 1 and the third stays signalled for the next
      // wait.
      for (uint32_t i = 0; i < count; ++i) {
        if (objects[i] && objects[i]->signalled) {
          if (!objects[i]->manualReset) objects[i]->signalled = false;
          return finish(kWaitObject0 + static_cast<int32_t>(i));
        }
      }
    }
    // Looked at after the handles, so a signalled event wins over waiting input. The result is the
    // handle count, one past the last handle's index.
    if (wakeMask != 0 && world.PendingInput() != 0) return finish(static_cast<int32_t>(count));
    // A timeout of 0 polls: handles and input are checked once and no time passes.
    if (remaining == 0) return finish(kWaitTimeout);

    switch (world.SleepInWait(remaining)) {
      case SimWorld::Sleep::kStepped: continue;
      case SimWorld::Sleep::kTimedOut: return finish(kWaitTimeout);
      case SimWorld::Sleep::kStalled:
        // Recorded before Stall is called, so that the wait that got stuck appears in the records
        // with -2.
        finish(-2);
        world.Stall("an INFINITE wait that nothing can end (no signal, no input, no idle step)");
    }
  }
}

void SimKernelObjects::ProcessMessages() { world.ProcessMessages(); }

uint32_t SimKernelObjects::GetTickCount() {
  // Returns the value from before the advance: with tick at 1000 and an advance of 5, two reads in
  // a row give 1000 and 1005.
  uint32_t result = world.tick;
  world.tick += world.tickAdvancePerRead;
  world.Record("GetTickCount", "", result);
  return result;
}

}  // namespace irdesk::sim
