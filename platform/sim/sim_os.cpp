/*
 * Plays the operating system for a program under test, answering its calls from in-memory state
 * and noting them in calls with their arguments and results. Devices, events and device
 * information sets share one handle table, while windows and sockets have handle ranges of their
 * own. What a user, a socket peer, a timer or a changed file does is queued by PostInput and takes
 * effect when the program calls ProcessMessages. MsgWaitForMultipleObjects drives the rest: with
 * nothing signalled and no input queued, it moves tick forward and runs the next idle step, which
 * may signal an event or post input. No real time passes and no second thread runs, so a wait that
 * nothing could end throws instead of hanging.
 */
#include "platform/sim/sim_os.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <utility>

#include "platform/common/cp1252.h"
#include "platform/common/hid_interface.h"
#include "platform/common/private_profile.h"
#include "platform/common/title_case.h"
#include "platform/common/utf8.h"

namespace irdesk::sim {
namespace {

// The newest living simulation. DefaultWindowProc is called through a plain function pointer
// without an object, so it finds the record to write to through this pointer.
SimOs* active = nullptr;

// {4D1E55B2-F16F-11CF-88CB-001111000030}, the HID interface class.

std::string Lower(std::string_view text) {
  // Folds A to Z only, independent of the locale. Bytes above 0x7F stay as they are, so two names
  // that differ in the case of an accented letter count as different.
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool SamePath(std::string_view a, std::string_view b) { return Lower(a) == Lower(b); }

// Argument text for the record.
struct Hex {
  // A type of its own, so that overload resolution picks the hexadecimal form: Hex{255} is
  // recorded as 0xFF, a bare 255 as 255.
  uint64_t value;
};

void Put(std::ostringstream& out, const char* text) { out << (text ? text : "null"); }
void Put(std::ostringstream& out, const std::string& text) { out << text; }
// The stream keeps its number base between insertions, so it is set back to decimal for the
// arguments that follow.
void Put(std::ostringstream& out, Hex hex) { out << "0x" << std::uppercase << std::hex << hex.value << std::dec; }
void Put(std::ostringstream& out, bool value) { out << (value ? 1 : 0); }
template <typename T>
void Put(std::ostringstream& out, T value) {
  // The unary plus promotes small integer types to int. Without it a uint8_t of 65 would be
  // recorded as the letter A.
  out << +value;
}

template <typename... T>
std::string Args(const T&... values) {
  // The fold expression writes the values from left to right, with a separator before each but the
  // first: Args(4, true, "x") gives "4, 1, x".
  std::ostringstream out;
  bool first = true;
  ((out << (first ? "" : ", "), Put(out, values), first = false), ...);
  return out.str();
}

std::string SecurityText(const SecurityAttributes* security) {
  // A null pointer and a structure filled with zeros must stay distinguishable in the record, so
  // the fields go in braces and null stands alone.
  if (security == nullptr) return "null";
  return "{" + Args(security->nLength, security->lpSecurityDescriptor, security->bInheritHandle) + "}";
}

}  // namespace

// Bytes not given are zero and bytes beyond the report's length are dropped, so a test lists just
// the leading bytes it cares about.
Report MakeReport(std::initializer_list<uint8_t> bytes) {
  Report report{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), report.size()), report.begin());
  return report;
}

// The same object is passed for each service that OsServices takes. The member initializer reads
// active before the body overwrites it, so the simulation that was active until now is remembered.
SimOs::SimOs() : OsServices(*this, *this, *this, *this, *this, *this, *this, *this, *this, *this), previousActive_(active) { active = this; }

SimOs::~SimOs() {
  // Gives the role back to the simulation that was active before: with A created and then B,
  // destroying B makes A active again. If this one is not the active one, the pointer is left
  // alone.
  if (active == this) active = previousActive_;
}

SimOs* SimOs::Active() { return active; }

// ===== Record ====================================================================================

void SimOs::Record(std::string name, std::string args, int64_t result) {
  // The order in calls depends on when a method records. One that records last stands after the
  // calls it caused; ReadProfileStrings, ProcessMessages and CallWindowProcA record first, so
  // their inner calls follow them. Tests that compare the order rely on this, so do not move a
  // Record call lightly.
  calls.push_back({std::move(name), std::move(args), result});
}

size_t SimOs::Count(std::string_view name) const {
  return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.name == name; }));
}

std::vector<Call> SimOs::CallsNamed(std::string_view name) const {
  std::vector<Call> out;
  for (const Call& c : calls) {
    if (c.name == name) out.push_back(c);
  }
  return out;
}

std::vector<std::string> SimOs::CallNames() const {
  std::vector<std::string> out;
  for (const Call& c : calls) out.push_back(c.name);
  return out;
}

// Returns -1 when nothing matches, also when from lies past the end. To find the next call of the
// same name, pass the previous result plus 1.
ptrdiff_t SimOs::IndexOf(std::string_view name, size_t from) const {
  for (size_t i = from; i < calls.size(); ++i) {
    if (calls[i].name == name) return static_cast<ptrdiff_t>(i);
  }
  return -1;
}

// Empties the logs but not the simulated state: open handles, files, timers, queued input and tick
// stay. waitCount_ is not reset here either, so waits made before the clearing still count towards
// waitLimit.
void SimOs::ClearCalls() {
  calls.clear();
  opens.clear();
  writes.clear();
  waits.clear();
  completions.clear();
  closedHandleUses.clear();
  posted.clear();
  messageBoxes.clear();
  startedProcesses.clear();
  askedTexts.clear();
  openedDocuments.clear();
}

// Leaves by exception, so the stuck call does not return to the program. The reason goes to stderr
// first and is thus visible even if the exception is caught on the way.
void SimOs::Stall(const std::string& why) {
  std::fprintf(stderr, "SimOs: %s\n", why.c_str());
  throw SimStalled{why};
}

// Throws another type than Stall does, so a test can tell a wrong call by the program from a
// program that is stuck.
void SimOs::Misuse(const std::string& why) {
  std::fprintf(stderr, "SimOs: %s\n", why.c_str());
  throw SimMisuse{why};
}

// ===== Handles ===================================================================================

Handle SimOs::NewHandle(Entry entry) {
  // The lowest free value, as Windows reuses handle values, so that a use after close shows.
  Handle value = 4;
  while (handles_.count(value) != 0) value += 4;
  // Values are multiples of 4, starting at 4, so 0 is never handed out. With 4, 8 and 12 open,
  // closing 8 makes 8 the next value given.
  handles_[value] = std::move(entry);
  return value;
}

// 0 and kInvalidHandle are what failed calls return, so passing them on is not counted as use
// after close. Any other value missing from the table is noted. A closed value that has been
// handed out again is in the table and therefore goes unnoticed here.
void SimOs::NoteClosedUse(Handle handle) {
  if (handle != 0 && handle != kInvalidHandle && handles_.count(handle) == 0) closedHandleUses.push_back(handle);
}

// The pointer leads into handles_, so it must not be used once the entry has been erased.
SimOs::Entry* SimOs::Find(Handle handle, bool noteIfClosed) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) {
    if (noteIfClosed) NoteClosedUse(handle);
    return nullptr;
  }
  return &it->second;
}

// Null has two causes: the handle is not open, which Find may note as a use after close, or it is
// open but of another kind, which is not noted. The object outlives the removal of its interface,
// so callers also check whether the interface is present.
SimOs::DeviceObject* SimOs::FindDevice(Handle handle) {
  Entry* entry = Find(handle);
  return entry != nullptr && entry->kind == Kind::kDevice ? entry->device.get() : nullptr;
}

bool SimOs::IsOpen(Handle handle) const { return handles_.count(handle) != 0; }

size_t SimOs::OpenHandleCount() const { return handles_.size(); }

// Only looks: an auto-reset event stays signalled here, whereas a wait that it satisfies resets
// it.
bool SimOs::IsSignalled(Handle event) const {
  auto it = handles_.find(event);
  return it != handles_.end() && it->second.kind == Kind::kEvent && it->second.event->signalled;
}

// Sets the object behind the handle, so other handles to the same named event see it too. A
// waiting program notices when the wait next checks its objects, for example after the idle step
// that made this call.
bool SimOs::SignalEvent(Handle event) {
  auto it = handles_.find(event);
  if (it == handles_.end() || it->second.kind != Kind::kEvent) return false;
  it->second.event->signalled = true;
  return true;
}

// ===== Text ======================================================================================

bool SimOs::ToAnsi(const Text& text, std::string& out) {
  bool ok = Cp1252FromText(text, out);
  Record("ToAnsi", Utf8FromText(text), ok);
  return ok;
}

Text SimOs::FromAnsi(std::string_view bytes) {
  Record("FromAnsi", std::string(bytes), static_cast<int64_t>(bytes.size()));
  return Cp1252ToText(bytes);
}

// ===== Files =====================================================================================

void SimOs::SetFile(const std::string& name, std::string contents) {
  // Files are keyed by the lowered name, which makes names case-insensitive. The comparison below
  // has to come before the assignment, while the old contents are still there.
  auto [file, created] = files_.try_emplace(Lower(name));
  // Writing identical contents tells no watch. Creating a file does count as a change even when it
  // is empty, since its new entry would otherwise compare equal to the empty contents.
  bool changed = created || file->second != contents;
  file->second = std::move(contents);
  if (changed) NotifyFileChanged(name);
}

std::optional<std::string> SimOs::File(const std::string& name) const {
  auto it = files_.find(Lower(name));
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

void SimOs::RemoveFile(const std::string& name) {
  // Disappearing counts as a change for the watches; removing a name that does not exist does not.
  if (files_.erase(Lower(name)) != 0) NotifyFileChanged(name);
}

void SimOs::NotifyFileChanged(const std::string& name) {
  const std::string lower = Lower(name);
  for (auto& [id, watch] : watches_) {
    // While a notification is queued, further changes add nothing: three writes before the program
    // processes its messages lead to one callback, which then reads the latest contents.
    if (watch.name != lower || watch.posted) continue;
    watch.posted = true;
    // The input captures the watch's id, not a reference to it, because the watch may be erased
    // before the input runs.
    PostInput([this, id = id] {
      auto found = watches_.find(id);
      if (found == watches_.end()) return;  // stopped meanwhile
      // Cleared before the callback runs, so that a change made during the callback, or after it,
      // posts a new notification.
      found->second.posted = false;
      // Works on a copy, since the callback may stop its own watch and so destroy the stored
      // function while it is running.
      std::function<void()> changed = found->second.changed;
      if (changed) changed();
    });
  }
}

bool SimOs::ReadFileBytes(const Text& path, std::string& contents) {
  std::string name;
  Cp1252FromText(path, name);
  std::optional<std::string> file = File(name);
  // The name is lowered and the list is not, so entries of unreadableFiles must be given in lower
  // case to match.
  bool unreadable = std::find(unreadableFiles.begin(), unreadableFiles.end(), Lower(name)) != unreadableFiles.end();
  // A file of exactly kWholeFileLimit bytes is still read. On failure contents keeps what the
  // caller had in it.
  bool ok = file.has_value() && !unreadable && file->size() <= kWholeFileLimit;
  if (ok) contents = *file;
  Record("ReadFileBytes", name, ok);
  return ok;
}

uint32_t SimOs::WatchFile(const Text& path, std::function<void()> changed) {
  std::string name;
  Cp1252FromText(path, name);
  // The folder is what stands before the last backslash: "C:\Data\a.ini" gives "c:\data", and a
  // name without a backslash gives an empty folder. Entries of missingFolders must be lower case
  // without a trailing backslash to match.
  const std::string folder = Lower(name.substr(0, name.find_last_of('\\') == std::string::npos ? 0 : name.find_last_of('\\')));
  if (std::find(missingFolders.begin(), missingFolders.end(), folder) != missingFolders.end()) {
    Record("WatchFile", name, 0);
    // 0 tells the caller that there is no watch. Only a missing folder causes it; the file itself
    // need not exist yet, and its creation is then reported as a change.
    return 0;
  }
  const uint32_t id = nextWatch_++;
  watches_[id] = {Lower(name), std::move(changed), false};
  Record("WatchFile", name, id);
  return id;
}

void SimOs::StopWatchingFile(uint32_t watch) {
  // A notification already queued for this watch finds no entry when it runs and does nothing, so
  // the callback is not called after this returns.
  const bool known = watches_.erase(watch) != 0;
  Record("StopWatchingFile", Args(watch), known);
}

uint32_t SimOs::GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                         char* buffer, uint32_t size, const char* fileName) {
  // A file that does not exist is passed as an empty optional, not as empty text, so
  // ProfileGetString can tell the two apart.
  uint32_t result =
      ProfileGetString(File(fileName ? fileName : ""), section, key, defaultValue, buffer, size);
  Record("GetPrivateProfileStringA", Args(section, key, defaultValue, size, fileName), result);
  return result;
}

std::vector<std::string> SimOs::ReadProfileStrings(const char* section, const std::vector<std::string>& keys,
                                                  const char* defaultValue, uint32_t size, const char* fileName) {
  // Recorded before the single reads, which each record themselves: three keys leave four entries
  // in calls, this one first.
  Record("ReadProfileStrings", Args(section, std::to_string(keys.size()) + " keys", defaultValue, size, fileName),
         static_cast<int64_t>(keys.size()));
  std::vector<std::string> values;
  // One buffer serves all keys. Each value is built from the count returned for it, so the remains
  // of a longer earlier value do not leak into a shorter one.
  std::vector<char> buffer(size + 1);
  for (const std::string& key : keys) {
    const uint32_t copied = GetPrivateProfileStringA(section, key.c_str(), defaultValue, buffer.data(), size, fileName);
    values.emplace_back(buffer.data(), copied);
  }
  return values;
}

int32_t SimOs::WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                          const char* fileName) {
  int32_t result = 0;
  // On failure the file stays untouched and the result is 0. Otherwise the whole text is rebuilt
  // and stored through SetFile, so writing a value that leaves the text the same notifies no
  // watch.
  if (!failProfileWrites && fileName != nullptr) {
    std::string name = fileName;
    SetFile(name, ProfileWriteString(File(name), section, key, value));  // a change is seen by watches
    result = 1;
  }
  Record("WritePrivateProfileStringA", Args(section, key, value, fileName), result);
  return result;
}

uint32_t SimOs::GetPrivateProfileSectionA(const char* section, char* buffer, uint32_t size, const char* fileName) {
  uint32_t result = ProfileGetSection(File(fileName ? fileName : ""), section, buffer, size);
  Record("GetPrivateProfileSectionA", Args(section, size, fileName), result);
  return result;
}

Text SimOs::ProgramFolder() {
  Record("ProgramFolder", "", 0);
  return kProgramFolder;
}

char16_t SimOs::PathSeparator() {
  Record("PathSeparator", "", 0);
  return u'\\';
}

Text SimOs::UserConfigFolder() {
  Record("UserConfigFolder", "", 0);
  return userConfigFolder;
}

bool SimOs::FileExistsOrCanBeCreated(const Text& fileName) {
  // Files are named in the ANSI code page, as the profile calls name them.
  std::string name;
  // A name that the code page cannot hold goes on as UTF-8, so its folder can still be judged and
  // the name recorded.
  if (!Cp1252FromText(fileName, name)) name = Utf8FromText(fileName);
  const size_t slash = name.find_last_of("\\/");
  bool result = File(name).has_value();
  // An existing file gives true even in a read-only folder. A file that does not exist must be
  // named with a folder; without one the answer stays false.
  if (!result && slash != std::string::npos) {
    const std::string folder = Lower(name.substr(0, slash));
    // Compares the direct folder, not its parents. With "C:\Programs" listed, "c:\programs\a.ini"
    // cannot be created but "C:\Programs\Sub\a.ini" can. Entries may be in any case but must not
    // end in a separator.
    result = std::none_of(readOnlyFolders.begin(), readOnlyFolders.end(),
                          [&](const Text& readOnly) {
                            std::string bytes;
                            return Cp1252FromText(readOnly, bytes) && Lower(bytes) == folder;
                          });
  }
  Record("FileExistsOrCanBeCreated", name, result);
  return result;
}

bool SimOs::CreateFolder(const Text& folder) {
  const bool result = !failCreateFolder && !folder.empty();
  if (result) {
    createdFolders.push_back(folder);
    std::string name;
    Cp1252FromText(folder, name);
    // The folder now exists, so a later WatchFile in it succeeds. Just this folder is taken off
    // the list; its parents are not.
    missingFolders.erase(std::remove(missingFolders.begin(), missingFolders.end(), Lower(name)), missingFolders.end());
  }
  Record("CreateFolder", Utf8FromText(folder), result);
  return result;
}

Text SimOs::AbsolutePath(const Text& path) {
  // Absolute as Windows sees it: a drive and a separator, or a separator first (the root of the
  // current drive, or a share).
  const bool absolute = (path.size() >= 3 && path[1] == u':' && (path[2] == u'\\' || path[2] == u'/')) ||
                        (!path.empty() && (path[0] == u'\\' || path[0] == u'/'));
  // "a.ini" becomes the current folder, a backslash and "a.ini", while "C:\a.ini", "\a.ini" and an
  // empty path come back unchanged. Parts such as ".." are not resolved.
  Text result = absolute || path.empty() ? path : currentFolder + u'\\' + path;
  Record("AbsolutePath", Utf8FromText(path), static_cast<int64_t>(result.size()));
  return result;
}

// ===== HID discovery =============================================================================

size_t SimOs::AddInterface(HidInterface hid) {
  // The index is the interface's id, which device objects and information sets keep. A slot is
  // therefore never erased but marked as not present, and a device plugged in again gets a new
  // slot.
  interfaces_.push_back({std::move(hid), true});
  return interfaces_.size() - 1;
}

HidInterface* SimOs::FindInterface(const std::string& path) {
  for (InterfaceSlot& slot : interfaces_) {
    // Skips removed slots, so after a device has been removed and added again its path finds the
    // new one.
    if (slot.present && SamePath(slot.hid.path, path)) return &slot.hid;
  }
  return nullptr;
}

void SimOs::RemoveInterface(const std::string& path) {
  for (size_t id = 0; id < interfaces_.size(); ++id) {
    if (!interfaces_[id].present || !SamePath(interfaces_[id].hid.path, path)) continue;
    // The program's handles stay open, as after unplugging a real device: it still has to close
    // them. Their waiting reads end with kStatusDeviceNotConnected, which signals their events and
    // so wakes a waiting program, and reports not yet read are lost.
    interfaces_[id].present = false;
    for (auto& [handle, entry] : handles_) {
      if (entry.kind == Kind::kDevice && entry.device->interfaceId == id) {
        CancelReads(handle, *entry.device, kStatusDeviceNotConnected);
        entry.device->queue.clear();
      }
    }
  }
}

std::vector<Handle> SimOs::HandlesOf(const std::string& path, bool overlappedOnly) const {
  std::vector<Handle> out;
  for (const auto& [handle, entry] : handles_) {
    if (entry.kind != Kind::kDevice) continue;
    // The device keeps the id of the slot it was opened on. Handles opened before a removal
    // therefore do not count for a device that came back under the same path.
    const InterfaceSlot& slot = interfaces_[entry.device->interfaceId];
    if (!slot.present || !SamePath(slot.hid.path, path)) continue;
    if (overlappedOnly && (entry.device->flags & kFileFlagOverlapped) == 0) continue;
    out.push_back(handle);
  }
  return out;
}

void SimOs::HidD_GetHidGuid(Guid* guid) {
  if (guid != nullptr) *guid = kHidClassGuid;
  Record("HidD_GetHidGuid", "", 0);
}

Handle SimOs::SetupDiGetClassDevsA(const Guid* classGuid, uint32_t flags) {
  Handle result = kInvalidHandle;
  // Another class or a missing flag does not make the call fail: it returns a valid set that lists
  // nothing, and the caller must still destroy it.
  bool isHid = classGuid != nullptr && std::memcmp(classGuid, &kHidClassGuid, sizeof(Guid)) == 0;
  if (!failClassDevs) {
    auto set = std::make_shared<InfoSet>();
    // Only present HID interfaces are ever scripted, so the flags only decide whether any is listed.
    if (isHid && (flags & kDigcfDeviceInterface) != 0) {
      // The set is a snapshot. An interface added later is not in it, and one removed later still
      // is, so the program can meet a path that no longer opens.
      for (size_t id = 0; id < interfaces_.size(); ++id) {
        if (interfaces_[id].present) set->interfaceIds.push_back(id);
      }
    }
    Entry entry;
    entry.kind = Kind::kInfoSet;
    entry.infoSet = set;
    result = NewHandle(std::move(entry));
  }
  Record("SetupDiGetClassDevsA", Args(isHid ? "hid" : "other", Hex{flags}), result);
  return result;
}

int32_t SimOs::SetupDiEnumDeviceInterfaces(Handle deviceInfoSet, const Guid* classGuid, uint32_t memberIndex,
                                           DeviceInterfaceData* data) {
  int32_t result = 0;
  Entry* entry = Find(deviceInfoSet);
  bool isHid = classGuid != nullptr && std::memcmp(classGuid, &kHidClassGuid, sizeof(Guid)) == 0;
  uint32_t cbSize = data != nullptr ? data->cbSize : 0;
  // The structure must announce its 32-bit size: 4 for cbSize, 16 for the GUID and 4 each for
  // Flags and Reserved make 28. An index past the last interface fails too, which is how a
  // caller's counting loop ends.
  if (entry != nullptr && entry->kind == Kind::kInfoSet && isHid && data != nullptr && cbSize == 28 &&
      memberIndex < entry->infoSet->interfaceIds.size()) {
    data->InterfaceClassGuid = kHidClassGuid;
    data->Flags = 1;  // SPINT_ACTIVE
    // Carries the interface's id to SetupDiGetDeviceInterfaceDetailA, so the caller has to pass
    // the record on unchanged.
    data->Reserved = static_cast<uint32_t>(entry->infoSet->interfaceIds[memberIndex]);
    result = 1;
  }
  Record("SetupDiEnumDeviceInterfaces", Args(deviceInfoSet, isHid ? "hid" : "other", memberIndex, cbSize), result);
  return result;
}

int32_t SimOs::SetupDiGetDeviceInterfaceDetailA(Handle deviceInfoSet, const DeviceInterfaceData* data,
                                                uint8_t* detail, uint32_t size, uint32_t* requiredSize) {
  int32_t result = 0;
  Entry* entry = Find(deviceInfoSet);
  const HidInterface* hid = nullptr;
  if (entry != nullptr && entry->kind == Kind::kInfoSet && data != nullptr) {
    const auto& ids = entry->infoSet->interfaceIds;
    // The id must belong to this very set, which also keeps the index below within interfaces_.
    if (std::find(ids.begin(), ids.end(), static_cast<size_t>(data->Reserved)) != ids.end()) {
      hid = &interfaces_[data->Reserved].hid;
    }
  }
  // cbSize 4 bytes, then the path and its NUL.
  uint32_t trueSize = hid != nullptr ? static_cast<uint32_t>(4 + hid->path.size() + 1) : 0;
  if (hid != nullptr) {
    // The size query: it fills in the required size and yet returns 0, as on Windows, so the
    // caller must go by the size and not by the result. The interface can be scripted to report
    // another size or to leave it unset.
    if (detail == nullptr && size == 0) {
      if (requiredSize != nullptr && !hid->sizeQueryLeavesSizeUnset) {
        *requiredSize = hid->reportedRequiredSize.value_or(trueSize);
      }
    } else if (detail != nullptr && !hid->detailFails) {
      uint32_t cbSize = 0;
      // A buffer under 4 bytes cannot hold cbSize; it then stays 0 and the call is refused below.
      if (size >= 4) std::memcpy(&cbSize, detail, 4);
      // 5 is the size of the 32-bit ANSI structure, 4 bytes of cbSize and one character, and not
      // the size of the buffer. For a path of 60 characters cbSize is still 5, while size must be
      // at least 65.
      if (cbSize != 5) {
        // ERROR_INVALID_USER_BUFFER
      } else if (size < trueSize) {
        if (requiredSize != nullptr) *requiredSize = trueSize;  // ERROR_INSUFFICIENT_BUFFER
      } else {
        std::memcpy(detail + 4, hid->path.c_str(), hid->path.size() + 1);
        if (requiredSize != nullptr) *requiredSize = trueSize;
        result = 1;
      }
    }
  }
  Record("SetupDiGetDeviceInterfaceDetailA",
         Args(deviceInfoSet, data != nullptr ? data->Reserved : 0, detail != nullptr ? "buffer" : "null", size),
         result);
  return result;
}

int32_t SimOs::SetupDiDestroyDeviceInfoList(Handle deviceInfoSet) {
  int32_t result = 0;
  Entry* entry = Find(deviceInfoSet);
  if (entry != nullptr && entry->kind == Kind::kInfoSet) {
    // Ends the set and frees its handle value for the next NewHandle. The found entry must not be
    // touched after this.
    handles_.erase(deviceInfoSet);
    result = 1;
  }
  Record("SetupDiDestroyDeviceInfoList", Args(deviceInfoSet), result);
  return result;
}

int32_t SimOs::HidD_GetAttributes(Handle device, HiddAttributes* attributes) {
  int32_t result = 0;
  DeviceObject* object = FindDevice(device);
  // Fails once the interface has been removed, although the handle is still open.
  if (object != nullptr && attributes != nullptr && interfaces_[object->interfaceId].present) {
    const HidInterface& hid = interfaces_[object->interfaceId].hid;
    attributes->VendorID = hid.vendorId;
    attributes->ProductID = hid.productId;
    attributes->VersionNumber = hid.versionNumber;
    result = 1;
  }
  Record("HidD_GetAttributes", Args(device, attributes != nullptr ? attributes->Size : 0), result);
  return result;
}

// ===== Files and devices =========================================================================

Handle SimOs::CreateFileA(const char* path, uint32_t access, uint32_t share, SecurityAttributes* security,
                          uint32_t disposition, uint32_t flagsAndAttributes) {
  Handle result = kInvalidHandle;
  std::string text = path != nullptr ? path : "";
  // Only HID interface paths can be opened. The files that SetFile keeps are reached through the
  // profile and file calls, not through here.
  for (size_t id = 0; id < interfaces_.size(); ++id) {
    const InterfaceSlot& slot = interfaces_[id];
    if (!slot.present || text.empty() || !SamePath(slot.hid.path, text)) continue;
    // The first present match decides: if it refuses to open, or the caller asks for anything but
    // opening what exists, the search ends and the handle stays invalid.
    if (slot.hid.openFails || disposition != kOpenExisting) break;
    // Each open makes its own device object with its own queue and waiting reads, so two handles
    // on one interface do not take reports from each other.
    auto device = std::make_shared<DeviceObject>();
    device->interfaceId = id;
    device->access = access;
    device->flags = flagsAndAttributes;
    // The scripted first reports go only to handles opened for overlapped reading, the same
    // handles that DeliverReport by path serves.
    if ((flagsAndAttributes & kFileFlagOverlapped) != 0) {
      device->queue.assign(slot.hid.reportsOnOpen.begin(), slot.hid.reportsOnOpen.end());
    }
    Entry entry;
    entry.kind = Kind::kDevice;
    entry.device = device;
    result = NewHandle(std::move(entry));
    break;
  }
  // Copies the structure, since the caller's pointer need not outlive the call. An empty optional
  // means that null was passed.
  std::optional<SecurityAttributes> securityCopy;
  if (security != nullptr) securityCopy = *security;
  opens.push_back({text, access, share, securityCopy, disposition, flagsAndAttributes, result});
  Record("CreateFileA", Args(path, Hex{access}, share, SecurityText(security), disposition, Hex{flagsAndAttributes}),
         result);
  return result;
}

// The one place where a read ends, well or badly. A null report means that it was cancelled: the
// buffer stays as it was and 0 bytes are reported. The caller must already have taken the read off
// the pending list. ReadFile has checked that the buffer holds a whole report, and the program
// must keep buffer and record alive until this has run.
void SimOs::CompleteRead(Handle file, DeviceObject& device, PendingRead read, const Report* report,
                         uint32_t status) {
  (void)device;
  uint32_t bytes = 0;
  if (report != nullptr) {
    std::memcpy(read.buffer, report->data(), report->size());
    bytes = static_cast<uint32_t>(report->size());
  }
  if (read.overlapped != nullptr) {
    read.overlapped->Internal = status;
    read.overlapped->InternalHigh = bytes;
  }
  // Also signalled for a cancelled read, so a waiting program wakes and must look at the record's
  // status to learn what happened.
  if (read.event) read.event->signalled = true;
  completions.push_back({file, status, bytes});
}

void SimOs::CancelReads(Handle file, DeviceObject& device, uint32_t status) {
  // Ends the reads oldest first, taking each off the list before it is completed, so RecordPending
  // no longer finds its record.
  while (!device.pending.empty()) {
    PendingRead read = device.pending.front();
    device.pending.pop_front();
    CompleteRead(file, device, read, nullptr, status);
  }
}

int32_t SimOs::ReadFile(Handle file, uint8_t* buffer, uint32_t size, uint32_t* bytesRead, Overlapped* overlapped) {
  int32_t result = 0;
  std::string outcome = "failed";
  DeviceObject* device = FindDevice(file);
  bool present = device != nullptr && interfaces_[device->interfaceId].present;
  std::shared_ptr<EventObject> event;
  bool eventOk = true;
  // An event is optional, but if one is named it must be open and an event, otherwise the read
  // fails before it touches the device.
  if (overlapped != nullptr && overlapped->hEvent != 0) {
    Entry* entry = Find(overlapped->hEvent);
    if (entry != nullptr && entry->kind == Kind::kEvent) {
      event = entry->event;
    } else {
      eventOk = false;
    }
  }
  if (present && buffer != nullptr && size >= sizeof(Report) && eventOk) {
    // A record can serve one read at a time: a second read would overwrite the status that the
    // first is going to report.
    if (overlapped != nullptr && RecordPending(overlapped)) {
      Misuse("ReadFile with an OVERLAPPED record whose earlier read is still pending");
    }
    if (event) event->signalled = false;  // the read resets its event when it starts
    if (!device->queue.empty()) {
      Report report = device->queue.front();
      device->queue.pop_front();
      // A queued report ends the read at once, even on an overlapped handle. Its record is filled
      // and its event signalled as if it had waited, so a program that handles results only after
      // its wait works as well.
      CompleteRead(file, *device, {buffer, size, overlapped, event}, &report, kStatusSuccess);
      if (bytesRead != nullptr) *bytesRead = static_cast<uint32_t>(report.size());
      result = 1;
      outcome = "completed";
    } else if (overlapped == nullptr || (device->flags & kFileFlagOverlapped) == 0) {
      Misuse("a synchronous read with no report queued would block forever");
    } else {
      // The program recognises an unfinished read by this status. Record and event stay untouched
      // from here until a report, a cancel, a close or a removal of the device completes the read.
      overlapped->Internal = kStatusPending;
      overlapped->InternalHigh = 0;
      device->pending.push_back({buffer, size, overlapped, event});
      outcome = "pending";
    }
  } else if (overlapped != nullptr && !RecordPending(overlapped)) {
    // Failed at once: the record tells so (unless an earlier read still owns it), signalled nothing.
    overlapped->Internal = device != nullptr && !present ? kStatusDeviceNotConnected : kStatusInvalidHandle;
    overlapped->InternalHigh = 0;
  }
  Record("ReadFile", Args(file, size, overlapped != nullptr ? overlapped->hEvent : 0, outcome), result);
  return result;
}

// Compares addresses, not contents, and searches every open device, because the same record could
// be in use on another handle.
bool SimOs::RecordPending(const Overlapped* overlapped) const {
  for (const auto& [handle, entry] : handles_) {
    if (entry.kind != Kind::kDevice) continue;
    for (const PendingRead& read : entry.device->pending) {
      if (read.overlapped == overlapped) return true;
    }
  }
  return false;
}

bool SimOs::OverlappedReadResult(const Overlapped* overlapped, uint32_t* bytesRead) {
  // Judges by the record alone and does not wait. A read that is pending, cancelled or failed
  // gives false and 0 bytes, so the caller cannot tell these apart here.
  const bool completed = overlapped != nullptr && overlapped->Internal == kStatusSuccess;
  const uint32_t bytes = completed ? overlapped->InternalHigh : 0;
  if (bytesRead != nullptr) *bytesRead = bytes;
  Record("OverlappedReadResult", Args(overlapped != nullptr ? overlapped->hEvent : 0, bytes), completed ? 1 : 0);
  return completed;
}

int32_t SimOs::WriteFile(Handle file, const uint8_t* buffer, uint32_t size, uint32_t* bytesWritten) {
  int32_t result = 0;
  DeviceObject* device = FindDevice(file);
  std::string path;
  if (device != nullptr) {
    const InterfaceSlot& slot = interfaces_[device->interfaceId];
    path = slot.hid.path;
    // A HID write takes exactly one output report.
    if (slot.present && !slot.hid.writeFails && buffer != nullptr && size == sizeof(Report)) result = 1;
  }
  // Set on failure too, so the caller's variable never keeps an old count.
  if (bytesWritten != nullptr) *bytesWritten = result != 0 ? size : 0;
  std::vector<uint8_t> bytes;
  if (buffer != nullptr) bytes.assign(buffer, buffer + size);
  // Failed writes are logged as well, with result 0. The path is filled in even after the
  // interface has been removed, and is empty if the handle is no open device.
  writes.push_back({file, path, bytes, result});
  Record("WriteFile", Args(file, size), result);
  return result;
}

int32_t SimOs::CancelIo(Handle file) {
  int32_t result = 0;
  DeviceObject* device = FindDevice(file);
  if (device != nullptr) {
    // Ends waiting reads but keeps queued reports, which the next read will get. The call succeeds
    // even when no read was waiting.
    CancelReads(file, *device, kStatusCancelled);
    result = 1;
  }
  Record("CancelIo", Args(file), result);
  return result;
}

int32_t SimOs::CloseHandle(Handle handle) {
  int32_t result = 0;
  Entry* entry = Find(handle);
  // A device information set is no kernel object: CloseHandle does not close it.
  if (entry != nullptr && entry->kind != Kind::kInfoSet) {
    // Has to come before the erase: the waiting reads belong to the device object, and the program
    // still needs their status and their signalled events.
    if (entry->kind == Kind::kDevice) CancelReads(handle, *entry->device, kStatusCancelled);
    handles_.erase(handle);
    result = 1;
  }
  Record("CloseHandle", Args(handle), result);
  return result;
}

// ===== Events and the wait =======================================================================

Handle SimOs::CreateEventA(bool manualReset, bool initialState, const char* name) {
  Handle result = 0;
  // Counts down per call: a value of 2 makes the next two creations return 0, and the third works
  // again.
  if (failEventCreates > 0) {
    --failEventCreates;
  } else {
    std::shared_ptr<EventObject> object;
    if (name != nullptr) {
      for (const auto& [handle, entry] : handles_) {
        // Opening an existing name gives a new handle to the same object. The arguments for reset
        // mode and initial state are then ignored, and the name is free again once no open handle
        // refers to the object.
        if (entry.kind == Kind::kEvent && !entry.event->name.empty() && entry.event->name == name) object = entry.event;
      }
    }
    if (!object) {
      object = std::make_shared<EventObject>();
      object->manualReset = manualReset;
      object->signalled = initialState;
      object->name = name != nullptr ? name : "";
    }
    Entry entry;
    entry.kind = Kind::kEvent;
    entry.event = object;
    result = NewHandle(std::move(entry));
  }
  Record("CreateEventA", Args(manualReset, initialState, name), result);
  return result;
}

// Nothing runs yet. Queued input only ends a wait whose wake mask is not 0; ProcessMessages then
// runs it in the order of posting.
void SimOs::PostInput(std::function<void()> input) { input_.push_back(std::move(input)); }

// The delay counts from the step before it, not from now, because a wait looks only at the front
// of the queue. Steps with delays of 100 and 50 run after 100 and 150 milliseconds of waiting.
void SimOs::AtIdle(std::function<void()> step, uint32_t delayMs) { idle_.push_back({std::move(step), delayMs}); }

void SimOs::InputAtIdle(std::function<void()> input, uint32_t delayMs) {
  // Goes through two queues: the idle step only posts the input, so the wait ends and the program
  // itself processes it. The lambda is mutable so that it can move input out, which is fine as a
  // step runs once.
  AtIdle([this, input = std::move(input)]() mutable { PostInput(std::move(input)); }, delayMs);
}

int32_t SimOs::MsgWaitForMultipleObjects(uint32_t count, const Handle* handles, bool waitAll, uint32_t milliseconds,
                                         uint32_t wakeMask) {
  ++waitCount_;
  Wait wait;
  wait.waitAll = waitAll;
  wait.milliseconds = milliseconds;
  wait.wakeMask = wakeMask;
  if (handles != nullptr) wait.handles.assign(handles, handles + count);

  // Ends the wait: logs it in calls and waits and passes the result through. It moves wait away,
  // so it can be used once per call.
  auto finish = [&](int32_t result) {
    wait.result = result;
    std::ostringstream list;
    for (size_t i = 0; i < wait.handles.size(); ++i) list << (i ? " " : "") << wait.handles[i];
    Record("MsgWaitForMultipleObjects", Args(count, "[" + list.str() + "]", waitAll, milliseconds, Hex{wakeMask}),
           result);
    waits.push_back(std::move(wait));
    return result;
  };

  if (waitCount_ > waitLimit) Stall("more than waitLimit waits: the program seems to busy-loop");
  // One less than the 64 objects a Windows wait can take, because the message queue needs a place
  // of its own.
  if (count > 63 || (count > 0 && handles == nullptr)) return finish(kWaitFailed);
  // The wait holds the objects, as Windows does: closing a handle meanwhile does not end it.
  std::vector<std::shared_ptr<EventObject>> objects;
  for (uint32_t i = 0; i < count; ++i) {
    Entry* entry = Find(handles[i]);
    if (entry == nullptr || entry->kind == Kind::kInfoSet) return finish(kWaitFailed);
    // With no object to signal, a device handle can never satisfy a wait, and together with
    // waitAll it keeps the wait from being satisfied at all. Programs wait for the event of their
    // read instead.
    objects.push_back(entry->event);  // null for a device: valid, never signalled in the sim
  }

  uint32_t remaining = milliseconds;
  for (;;) {
    if (waitAll && count > 0) {
      // Checks all objects before resetting any, so a wait that is only partly satisfied consumes
      // no auto-reset event.
      bool all = std::all_of(objects.begin(), objects.end(), [](const auto& o) { return o && o->signalled; });
      if (all) {
        for (auto& o : objects) {
          if (!o->manualReset) o->signalled = false;
        }
        return finish(kWaitObject0);
      }
    } else {
      // The lowest signalled index wins and only that event is reset. The others stay signalled
      // for the next wait, so the order of the handles is their priority.
      for (uint32_t i = 0; i < count; ++i) {
        if (objects[i] && objects[i]->signalled) {
          if (!objects[i]->manualReset) objects[i]->signalled = false;
          return finish(kWaitObject0 + static_cast<int32_t>(i));
        }
      }
    }
    // Comes after the objects, so a signalled event is reported before waiting input. The result
    // is one past the last handle index: with two handles, 2 means input. The input stays queued,
    // and until the program calls ProcessMessages further waits with a wake mask return at once.
    if (wakeMask != 0 && !input_.empty()) return finish(static_cast<int32_t>(count));
    // A wait of 0 milliseconds is a pure poll: it neither moves tick nor runs an idle step.
    if (remaining == 0) return finish(kWaitTimeout);

    // Sleep until the next idle step, the time limit, or forever.
    if (!idle_.empty()) {
      IdleStep& next = idle_.front();
      // The step lies beyond the time limit, so the wait uses up part of its delay: waiting 30
      // with a step due in 100 leaves 70 for the next wait. If both are equal, the step runs and
      // the objects are checked once more before the timeout is reported.
      if (remaining != kInfinite && next.delayMs > remaining) {
        next.delayMs -= remaining;
        tick += remaining;
        return finish(kWaitTimeout);
      }
      tick += next.delayMs;
      if (remaining != kInfinite) remaining -= next.delayMs;
      // Taken out of the queue before it runs, because the step may add further steps or lead to
      // another wait. The reference next is dead after the pop.
      std::function<void()> step = std::move(next.step);
      idle_.pop_front();
      step();
      continue;
    }
    if (remaining != kInfinite) {
      tick += remaining;
      return finish(kWaitTimeout);
    }
    // A last resort for a program that would wait forever. exchange empties it, so it helps once
    // and the next such wait stalls.
    if (stallInput) {
      PostInput(std::exchange(stallInput, nullptr));
      continue;
    }
    // Logs the stuck wait with -2 before Stall throws, so that it can still be found in waits.
    finish(-2);
    Stall("an INFINITE wait that nothing can end (no signal, no input, no idle step)");
  }
}

void SimOs::ProcessMessages() {
  Record("ProcessMessages", "", static_cast<int64_t>(input_.size()));
  ++processMessagesCount;
  // Also runs input that is posted while it works, until the queue is empty. Each entry is removed
  // before it is called, so a nested call from a message box goes on with the next entry and does
  // not repeat this one.
  while (!input_.empty()) {
    std::function<void()> input = std::move(input_.front());
    input_.pop_front();
    input();
  }
}

uint32_t SimOs::GetTickCount() {
  uint32_t result = tick;
  // The caller gets the value from before the step. A tickAdvancePerRead above 0 lets a loop that
  // only polls the clock come to its end.
  tick += tickAdvancePerRead;
  Record("GetTickCount", "", result);
  return result;
}

// ===== Devices: reports ==========================================================================

bool SimOs::DeliverReport(Handle device, const Report& report) {
  auto it = handles_.find(device);
  if (it == handles_.end() || it->second.kind != Kind::kDevice) return false;
  DeviceObject& object = *it->second.device;
  // The oldest waiting read gets the report, else it is queued. A read waits only if the queue is
  // empty, and a report is queued only if no read waits, so a device never has both and reports
  // keep their order.
  if (!object.pending.empty()) {
    PendingRead read = object.pending.front();
    object.pending.pop_front();
    CompleteRead(device, object, read, &report, kStatusSuccess);
  } else {
    object.queue.push_back(report);
  }
  return true;
}

int SimOs::DeliverReport(const std::string& path, const Report& report) {
  int delivered = 0;
  // Every open overlapped handle on the path gets its own copy. The result counts handles, not
  // reads: a report that was merely queued counts too.
  for (Handle handle : HandlesOf(path, true)) delivered += DeliverReport(handle, report) ? 1 : 0;
  return delivered;
}

bool SimOs::HasPendingRead(Handle device) const {
  auto it = handles_.find(device);
  return it != handles_.end() && it->second.kind == Kind::kDevice && !it->second.device->pending.empty();
}

size_t SimOs::QueuedReports(Handle device) const {
  auto it = handles_.find(device);
  if (it == handles_.end() || it->second.kind != Kind::kDevice) return 0;
  return it->second.device->queue.size();
}

// ===== Main window ===============================================================================

Handle SimOs::CreateMainWindow(int32_t clientWidthTwips, int32_t clientHeightTwips, MainWindowEvents events) {
  if (mainWindow_ == 0) mainWindow_ = 0x10010;
  mainWindowEvents = std::move(events);
  // The caller gives the client area, while the stored rectangle includes the frame. Sizes read
  // back are larger by the frame constants.
  windowRect = {0, 0, static_cast<float>(clientWidthTwips) + kFrameWidthTwips,
                static_cast<float>(clientHeightTwips) + kFrameHeightTwips};
  windowState = WindowState::kNormal;
  normalRect = windowRect;
  // Gives the window a procedure from the start, so that a program which replaces it through
  // SetWindowLongA gets a previous one to pass messages on to.
  windowLongs_[mainWindow_][kGwlWndProc] = reinterpret_cast<LParam>(&SimOs::DefaultWindowProc);
  Record("CreateMainWindow", Args(clientWidthTwips, clientHeightTwips), mainWindow_);
  return mainWindow_;
}

void SimOs::SetCaption(const Text& text) {
  caption = text;
  Record("SetCaption", Utf8FromText(text), 0);
}

void SimOs::ShowMainWindow() {
  ++showCount;
  windowVisible = true;
  Record("ShowMainWindow", "", 0);
  // Creating the window raises no resize; the first showing does, once. The flag is set before the
  // handler runs, so showing the window again from within it does not raise a second one.
  if (!everShown_) {
    everShown_ = true;
    if (mainWindowEvents.resize) mainWindowEvents.resize();
  }
}

void SimOs::MoveMainWindow(float left, float top, float width, float height) {
  // Compared before the rectangle is replaced. Moving the window without changing its size raises
  // no resize.
  bool resized = width != windowRect.width || height != windowRect.height;
  windowRect = {left, top, width, height};
  // Followed only in the normal state, so that the place to return to survives while the window is
  // minimised or maximised.
  if (windowState == WindowState::kNormal) normalRect = windowRect;
  Record("MoveMainWindow", Args(left, top, width, height), 0);
  if (resized && mainWindowEvents.resize) mainWindowEvents.resize();
}

WindowRect SimOs::MainWindowRect() {
  Record("MainWindowRect", "", 0);
  return windowRect;
}

WindowRect SimOs::MainWindowNormalRect() {
  Record("MainWindowNormalRect", "", 0);
  return windowState == WindowState::kNormal ? windowRect : normalRect;
}

WindowState SimOs::MainWindowState() {
  Record("MainWindowState", "", static_cast<int64_t>(windowState));
  return windowState;
}

float SimOs::ScreenHeightTwips() {
  Record("ScreenHeightTwips", "", static_cast<int64_t>(screenHeightTwips));
  return screenHeightTwips;
}

ScreenLayout SimOs::Screens() {
  Record("Screens", "", static_cast<int64_t>(screenLayout.screens.size()));
  return screenLayout;
}

bool SimOs::AnotherInstanceRunning() {
  Record("AnotherInstanceRunning", "", anotherInstance);
  return anotherInstance;
}

void SimOs::MoveLogBox(float left, float top, float width, float height) {
  logBoxRect = {left, top, width, height};
  ++logBoxMoves;
  Record("MoveLogBox", Args(left, top, width, height), 0);
}

Text SimOs::LogText() {
  Record("LogText", "", static_cast<int64_t>(logText.size()));
  return logText;
}

void SimOs::SetLogText(const Text& text) {
  logText = text;
  Record("SetLogText", Utf8FromText(text), 0);
}

void SimOs::AppendToLog(const Text& text) {
  logText += text;
  Record("AppendToLog", Utf8FromText(text), 0);
}

void SimOs::UserSetState(WindowState state) {
  PostInput([this, state] {
    // State and event change together when the input is processed; until then the program still
    // sees the old state. The window rectangle is left as it is.
    windowState = state;
    if (mainWindowEvents.resize) mainWindowEvents.resize();
  });
}

void SimOs::UserMove(float left, float top, float width, float height) {
  PostInput([this, left, top, width, height] {
    bool resized = width != windowRect.width || height != windowRect.height;
    windowRect = {left, top, width, height};
    if (windowState == WindowState::kNormal) normalRect = windowRect;
    if (resized && mainWindowEvents.resize) mainWindowEvents.resize();
  });
}

void SimOs::UserClose() {
  PostInput([this] {
    // Several close requests may be queued, by the user and by CloseMainWindow, but unload runs
    // for the first only.
    if (windowClosed_) return;
    // Runs while the window still counts as open, so the handler can use its handle for tidying
    // up, such as restoring the window procedure. Setting windowClosed_ earlier would make those
    // calls fail.
    if (mainWindowEvents.unload) mainWindowEvents.unload();
    windowClosed_ = true;
    windowVisible = false;
  });
}

void SimOs::UserEndSession() {
  PostInput([this] {
    // Only tells the program that the session ends; the window stays open unless something else
    // closes it.
    if (!windowClosed_ && mainWindowEvents.sessionEnding) mainWindowEvents.sessionEnding();
  });
}

void SimOs::MessageBox(const Text& text, const Text& title) {
  Box box{text, title};
  messageBoxes.push_back(box);
  Record("MessageBox", Utf8FromText(text) + ", " + Utf8FromText(title), 1);
  // Runs before the pump, so input posted by this hook is processed while the box is still open if
  // messageBoxPumps is set.
  if (onMessageBox) onMessageBox(box);
  if (messageBoxPumps) ProcessMessages();
}

void SimOs::AddWindowMenuItems(const std::vector<MenuItem>& items) {
  std::string texts;
  for (const MenuItem& item : items) {
    // The record lists every item asked for, while menuItems takes only those with a usable id:
    // not 0, below kMenuIdLimit and with no bit outside kMenuIdMask.
    texts += (texts.empty() ? "" : ", ") + Utf8FromText(item.text);
    // As Windows asks of system-menu commands.
    if ((item.id & ~kMenuIdMask) == 0 && item.id != 0 && item.id < kMenuIdLimit) menuItems.push_back(item);
  }
  Record("AddWindowMenuItems", texts, static_cast<int64_t>(items.size()));
}

void SimOs::UserPicksMenuItem(uint32_t id) {
  PostInput([this, id] {
    if (!windowClosed_ && mainWindowEvents.command) mainWindowEvents.command(id);
  });
}

bool SimOs::AskText(const Text& title, const Text& prompt, Text& answer) {
  Box box{prompt, title};
  askedTexts.push_back(box);
  if (onAskText) onAskText(box);
  if (messageBoxPumps) ProcessMessages();
  std::optional<Text> given;
  // The answer is taken after the hook and the pump, so either can still supply it. With none
  // queued the call returns false and answer keeps its old value.
  if (!askTextAnswers.empty()) {
    given = askTextAnswers.front();
    askTextAnswers.pop_front();
  }
  if (given) answer = *given;
  Record("AskText", Utf8FromText(title) + ", " + Utf8FromText(prompt), given.has_value());
  return given.has_value();
}

void SimOs::CloseMainWindow() {
  ++closeRequests;
  Record("CloseMainWindow", "", 0);
  // Goes through the input queue like a user's click, so unload has not run yet when this returns.
  UserClose();
}

// ===== Window procedures, timers, notifications ==================================================

bool SimOs::IsWindow(Handle window) const {
  if (window == 0) return false;
  if (window == mainWindow_ && !windowClosed_) return true;
  return std::any_of(topLevels_.begin(), topLevels_.end(), [&](const TopLevel& t) { return t.handle == window; });
}

LResult IRDESK_CALLBACK SimOs::DefaultWindowProc(Handle window, uint32_t message, WParam wParam, LParam lParam) {
  if (active != nullptr) active->Record("DefWindowProc", Args(window, Hex{message}, wParam, lParam), 0);
  return 0;
}

LParam SimOs::GetWindowLongA(Handle window, int32_t index) {
  LParam result = 0;
  // An index that was never set reads as 0.
  if (IsWindow(window)) result = windowLongs_[window][index];
  Record("GetWindowLongA", Args(window, index), result);
  return result;
}

LParam SimOs::SetWindowLongA(Handle window, int32_t index, LParam value) {
  LParam result = 0;
  if (IsWindow(window)) {
    // Returns the value it replaces. A program that installs its own procedure needs it to forward
    // messages through CallWindowProcA and to put it back later.
    result = std::exchange(windowLongs_[window][index], value);
  }
  Record("SetWindowLongA", Args(window, index, value), result);
  return result;
}

LResult SimOs::CallWindowProcA(LParam previous, Handle window, uint32_t message, WParam wParam, LParam lParam) {
  Record("CallWindowProcA", Args(previous, window, Hex{message}, wParam, lParam), 0);
  if (previous == 0) return 0;
  // The number must be a real function address of type WndProc, as GetWindowLongA and
  // SetWindowLongA hand it out. The record above was written before the call and holds 0, not the
  // procedure's result.
  LResult result = reinterpret_cast<WndProc>(previous)(window, message, wParam, lParam);
  return result;
}

LResult SimOs::SendToWindow(Handle window, uint32_t message, WParam wParam, LParam lParam) {
  if (!IsWindow(window)) return 0;
  // Read at each delivery, so a message reaches whichever procedure is installed at that moment.
  // The call is direct and returns the procedure's own result.
  LParam proc = windowLongs_[window][kGwlWndProc];
  if (proc == 0) return 0;
  return reinterpret_cast<WndProc>(proc)(window, message, wParam, lParam);
}

uintptr_t SimOs::SetTimer(Handle window, uintptr_t id, uint32_t milliseconds, WndProc callback) {
  uintptr_t result = 0;
  if (!failSetTimer && (window == 0 || IsWindow(window))) {
    // Setting a timer again with the same window and id changes it in place. An id of 0 never
    // matches, so such a call makes a new entry. For a timer without a window, pass the id
    // returned by the first call to change it.
    auto existing = std::find_if(timers.begin(), timers.end(),
                                 [&](const Timer& t) { return t.window == window && t.id == id && id != 0; });
    if (existing != timers.end()) {
      existing->milliseconds = milliseconds;
      existing->callback = callback;
      result = id;
    } else {
      // A thread timer gets a new id; a window's timer keeps the one given.
      uintptr_t newId = window == 0 ? nextTimerId_++ : (id != 0 ? id : 1);
      timers.push_back({window, newId, milliseconds, callback});
      result = newId;
    }
  }
  Record("SetTimer", Args(window, id, milliseconds, callback != nullptr ? "callback" : "null"),
         static_cast<int64_t>(result));
  return result;
}

int32_t SimOs::KillTimer(Handle window, uintptr_t id) {
  auto it = std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.window == window && t.id == id; });
  int32_t result = 0;
  if (it != timers.end()) {
    timers.erase(it);
    result = 1;
  }
  Record("KillTimer", Args(window, id), result);
  return result;
}

void SimOs::FireTimer(uintptr_t id) {
  PostInput([this, id] {
    // Looked up when the input is processed, so a timer killed after FireTimer still does not
    // fire. Timers do not go off by themselves as tick moves; a test has to fire them.
    auto it = std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.id == id; });
    if (it == timers.end()) return;
    // A copy, because the callback may set or kill timers and so change the list it stands in.
    Timer timer = *it;
    if (timer.callback != nullptr) {
      timer.callback(timer.window, kWmTimer, timer.id, static_cast<LParam>(tick));
    } else {
      SendToWindow(timer.window, kWmTimer, timer.id, 0);
    }
  });
}

void SimOs::FireTimers() {
  for (const Timer& timer : timers) FireTimer(timer.id);
}

Handle SimOs::RegisterDeviceNotificationA(Handle window, const uint8_t* filter, uint32_t filterSize,
                                          uint32_t flags) {
  Handle result = 0;
  // 12 bytes is the size of the header that starts every device broadcast record, three fields of
  // 4 bytes.
  if (!failRegistration && IsWindow(window) && filter != nullptr && filterSize >= 12) {
    result = nextRegistration_;
    nextRegistration_ += 0x10;
    registrations.push_back({result, window, std::vector<uint8_t>(filter, filter + filterSize), flags, true});
  }
  Record("RegisterDeviceNotificationA", Args(window, filterSize, flags), result);
  return result;
}

int32_t SimOs::UnregisterDeviceNotification(Handle registration) {
  int32_t result = 0;
  for (Registration& r : registrations) {
    if (r.handle == registration && r.live) {
      // The entry stays in the list for the test to inspect. Unregistering the same handle a
      // second time finds it no longer live and returns 0.
      r.live = false;
      result = 1;
    }
  }
  Record("UnregisterDeviceNotification", Args(registration), result);
  return result;
}

void SimOs::DeliverDeviceChange(WParam wParam, std::vector<uint8_t> record) {
  PostInput([this, wParam, record = std::move(record)]() mutable {
    // The windows are gathered before the first message is sent, since a handler may register or
    // unregister meanwhile. A window with several registrations is listed once and gets one
    // message.
    std::vector<Handle> windows;
    for (const Registration& r : registrations) {
      if (r.live && std::find(windows.begin(), windows.end(), r.window) == windows.end()) windows.push_back(r.window);
    }
    for (Handle window : windows) {
      std::vector<uint8_t> copy = record;  // each recipient gets its own record, valid during the call
      SendToWindow(window, kWmDeviceChange, wParam, reinterpret_cast<LParam>(copy.data()));
    }
  });
}

void SimOs::DeliverArrival(const std::string& name) {
  DeliverDeviceChange(kDbtDeviceArrival, HidArrivalRecord(name));
}

// ===== Other programs ============================================================================

Handle SimOs::AddTopLevelWindow(const std::string& title) {
  Handle handle = nextTopLevel_;
  nextTopLevel_ += 0x10;
  topLevels_.push_back({handle, title});
  windowLongs_[handle][kGwlWndProc] = reinterpret_cast<LParam>(&SimOs::DefaultWindowProc);
  return handle;
}

void SimOs::RemoveTopLevelWindow(Handle window) {
  topLevels_.erase(std::remove_if(topLevels_.begin(), topLevels_.end(),
                                  [&](const TopLevel& t) { return t.handle == window; }),
                   topLevels_.end());
  windowLongs_.erase(window);
}

Handle SimOs::FindWindowA(const char* windowName) {
  Handle result = 0;
  const Text name = windowName != nullptr ? Cp1252ToText(windowName) : Text();
  for (const TopLevel& t : topLevels_) {
    // The other programs' windows are searched before the program's own, in the order they were
    // added, and a null name takes the first one.
    if (windowName == nullptr || TitlesMatch(Cp1252ToText(t.title), name)) {
      result = t.handle;
      break;
    }
  }
  if (result == 0 && mainWindow_ != 0 && !windowClosed_) {
    if (windowName == nullptr || TitlesMatch(caption, name)) result = mainWindow_;
  }
  Record("FindWindowA", Args(windowName), result);
  return result;
}

int32_t SimOs::PostMessageA(Handle window, uint32_t message, WParam wParam, LParam lParam) {
  int32_t result = (window == 0 || IsWindow(window)) ? 1 : 0;
  // Logged even when the window does not exist and the call fails. Only messages to the main
  // window are delivered afterwards; for other windows this entry is all that happens.
  posted.push_back({window, message, wParam, lParam});
  Record("PostMessageA", Args(window, Hex{message}, wParam, lParam), result);
  if (result != 0 && window == mainWindow_) {
    PostInput([this, window, message, wParam, lParam] { SendToWindow(window, message, wParam, lParam); });
  }
  return result;
}

bool SimOs::OpenDocument(const Text& path) {
  openedDocuments.push_back(path);
  Record("OpenDocument", Utf8FromText(path), openDocumentResult);
  return openDocumentResult;
}

std::vector<Text> SimOs::ProgramArguments() {
  Record("ProgramArguments", "", static_cast<int64_t>(programArguments.size()));
  return programArguments;
}

bool SimOs::StartProcess(const char* commandLine, int32_t showState) {
  startedProcesses.push_back({commandLine != nullptr ? commandLine : "", showState});
  Record("StartProcess", Args(commandLine, showState), startProcessResult);
  return startProcessResult;
}

// ===== Sockets ===================================================================================

Handle SimOs::NewSocketHandle() {
  // Unlike NewHandle, this never gives a value twice. TellSocket relies on it: an event still
  // queued for a closed socket cannot reach a newer one.
  Handle handle = nextSocket_;
  nextSocket_ += 4;
  return handle;
}

// Posted as window input, as the system posts socket events; the handler of a socket closed
// meanwhile hears nothing.
void SimOs::TellSocket(Handle socket, uint32_t events) {
  PostInput([this, socket, events] {
    auto handler = socketHandlers_.find(socket);
    if (handler == socketHandlers_.end()) return;
    SocketHandler call = handler->second;  // the handler may close the socket
    call(socket, events);
  });
}

size_t SimOs::Connect(Handle listener, PeerUser user) {
  Peer peer;
  peer.listener = listener;
  peer.user = user;
  // A peer is never taken out of the list again, so its index stays valid as its name in the test
  // and in connections_.
  peers.push_back(peer);
  TellSocket(listener, kSocketAcceptable);
  return peers.size() - 1;
}

void SimOs::PeerSends(size_t index, std::string bytes) {
  Peer& peer = peers.at(index);
  peer.toProgram += bytes;
  // Before the connection is accepted there is no socket to tell. The bytes wait in toProgram, and
  // AcceptConnection posts the event for them.
  if (peer.socket != 0) TellSocket(peer.socket, kSocketReadable);
}

void SimOs::PeerCloses(size_t index) {
  Peer& peer = peers.at(index);
  peer.closedByPeer = true;
  // Closing is announced as readable: the program finds out when ReceiveFromSocket returns -1,
  // after it has fetched the bytes still waiting.
  if (peer.socket != 0) TellSocket(peer.socket, kSocketReadable);
}

void SimOs::PeerMakesRoom(size_t index, size_t bytes) {
  Peer& peer = peers.at(index);
  // Stops at SIZE_MAX instead of wrapping round: a peer with the initial unlimited room stays
  // unlimited when 10 more bytes are added.
  peer.room = peer.room > SIZE_MAX - bytes ? SIZE_MAX : peer.room + bytes;
  if (peer.wantsRoom && peer.socket != 0) {
    // One shortfall leads to one event. The next comes only after another send has found too
    // little room.
    peer.wantsRoom = false;
    TellSocket(peer.socket, kSocketWritable);
  }
}

size_t SimOs::OpenSocketCount() const { return listeners.size() + connections_.size(); }

Handle SimOs::ListenOnLoopbackPort(uint16_t port, SocketHandler handler) {
  Handle result = 0;
  if (!failListen) {
    result = NewSocketHandle();
    listeners[result] = "tcp " + std::to_string(port);
    socketHandlers_[result] = std::move(handler);
  }
  Record("ListenOnLoopbackPort", Args(port), result);
  return result;
}

Handle SimOs::ListenOnLocalSocket(const std::string& path, SocketHandler handler, std::string* where) {
  const std::string target = path.empty() ? "/run/user/1000/irdesk/lircd" : path;
  // Filled in even when listening fails, so the caller can name the socket in its message.
  if (where != nullptr) *where = target;
  Handle result = 0;
  if (!failListen) {
    result = NewSocketHandle();
    listeners[result] = "local " + target;
    socketHandlers_[result] = std::move(handler);
  }
  Record("ListenOnLocalSocket", Args(path), result);
  return result;
}

Handle SimOs::AcceptConnection(Handle listener, PeerUser* user) {
  Handle result = 0;
  if (listeners.count(listener) != 0) {
    for (size_t i = 0; i < peers.size(); ++i) {
      Peer& peer = peers[i];
      // Takes the peer that has waited longest, one per call. With none waiting the result is 0.
      if (peer.listener != listener || peer.accepted) continue;
      peer.accepted = true;
      peer.socket = result = NewSocketHandle();
      connections_[result] = i;
      // The connection gets its own copy of the listener's handler, so it goes on working after
      // the listener has been closed.
      socketHandlers_[result] = socketHandlers_[listener];
      if (user != nullptr) *user = peer.user;
      if (!peer.toProgram.empty() || peer.closedByPeer) TellSocket(result, kSocketReadable);
      break;
    }
  }
  Record("AcceptConnection", Args(listener), result);
  return result;
}

int32_t SimOs::ReceiveFromSocket(Handle socket, uint8_t* buffer, uint32_t size) {
  int32_t result = -1;
  auto connection = connections_.find(socket);
  if (connection != connections_.end()) {
    Peer& peer = peers[connection->second];
    // Waiting bytes come first, even if the peer has already closed. After that 0 means nothing
    // yet, and -1 means closed or no such connection, unlike the usual receive call, where 0 marks
    // the end.
    if (!peer.toProgram.empty()) {
      // With 10 bytes waiting and a buffer of 4, calls return 4, 4, 2 and then 0. No further event
      // is posted for the remainder, so the program should read on until it gets 0 or -1.
      const size_t n = std::min<size_t>(size, peer.toProgram.size());
      std::memcpy(buffer, peer.toProgram.data(), n);
      peer.toProgram.erase(0, n);
      result = static_cast<int32_t>(n);
    } else {
      result = peer.closedByPeer ? -1 : 0;
    }
  }
  Record("ReceiveFromSocket", Args(socket, size), result);
  return result;
}

int32_t SimOs::SendToSocket(Handle socket, const uint8_t* bytes, uint32_t size) {
  int32_t result = -1;
  auto connection = connections_.find(socket);
  if (connection != connections_.end()) {
    Peer& peer = peers[connection->second];
    if (!peer.closedByPeer) {
      // Takes what fits: sending 10 bytes with room for 4 returns 4, and the caller has to keep
      // the other 6 until it is told that the socket is writable.
      const size_t n = std::min<size_t>(size, peer.room);
      peer.received.append(reinterpret_cast<const char*>(bytes), n);
      peer.room -= n;
      if (n < size) peer.wantsRoom = true;
      result = static_cast<int32_t>(n);
    }
  }
  Record("SendToSocket", Args(socket, size), result);
  return result;
}

int32_t SimOs::CloseSocket(Handle socket) {
  int32_t result = 0;
  auto connection = connections_.find(socket);
  if (connection != connections_.end()) {
    Peer& peer = peers[connection->second];
    peer.closedByProgram = true;
    // From now on the peer's actions post no events. The peer itself stays in peers, so a test can
    // still check what it received.
    peer.socket = 0;
    connections_.erase(connection);
    socketHandlers_.erase(socket);
    result = 1;
  } else if (listeners.erase(socket) != 0) {
    // Ends only the listening; connections accepted through it stay open and must be closed one by
    // one. Closing the same socket twice returns 0.
    socketHandlers_.erase(socket);
    result = 1;
  }
  Record("CloseSocket", Args(socket), result);
  return result;
}

// ===== Real input, the front window, started programs ============================================

bool SimOs::BringWindowToFront(Handle window) {
  const bool result = !refuseFront && IsWindow(window);
  // Later key and click input is logged together with this window, which lets a test check that
  // the right one was in front. A refused call leaves the previous one in place.
  if (result) focusWindow = window;
  Record("BringWindowToFront", Args(window), result);
  return result;
}

bool SimOs::SendKeyInput(const std::vector<KeyInput>& keys) {
  // Spells out the keys in order, for example "down 17 up 17", as decimal virtual key codes.
  std::string text;
  for (const KeyInput& key : keys) {
    if (!text.empty()) text += ' ';
    text += key.down ? "down " : "up ";
    text += std::to_string(key.virtualKey);
  }
  // One call makes one entry, however many keys it holds. If sending is set to fail, the attempt
  // appears only in calls.
  if (sendInputResult) keyInputs.push_back({focusWindow, keys});
  Record("SendKeyInput", text, sendInputResult);
  return sendInputResult;
}

bool SimOs::SendClickInput(Handle window, int32_t clicks) {
  // A window of 0 is accepted; any other must exist, or nothing is logged in clickInputs.
  const bool result = sendInputResult && (window == 0 || IsWindow(window));
  if (result) clickInputs.push_back({window, clicks, focusWindow});
  Record("SendClickInput", Args(window, clicks), result);
  return result;
}

bool SimOs::StartProgram(const std::string& commandLine, const ProgramEnvironment& environment) {
  // Joins the environment into one text for the record, such as "A=1 B=2". Values with spaces are
  // not quoted, so a test that needs them exactly should look in startedPrograms.
  std::string variables;
  for (const auto& [name, value] : environment) {
    if (!variables.empty()) variables += ' ';
    variables += name;
    variables += '=';
    variables += value;
  }
  // Logged whether or not the start is set to succeed.
  startedPrograms.push_back({commandLine, environment});
  Record("StartProgram", Args(commandLine, variables), startProgramResult);
  return startProgramResult;
}

std::string SimOs::CommandLineProblem(const std::string& commandLine) {
  // Without a hook no command line has a problem. An empty text means that the line is fine, and
  // the record keeps just 0 or 1.
  std::string problem = commandLineProblem ? commandLineProblem(commandLine) : std::string();
  Record("CommandLineProblem", Args(commandLine), problem.empty() ? 0 : 1);
  return problem;
}

std::vector<std::string> SimOs::ProfileKeyNames(const char* section, const char* fileName) {
  // The namespace is spelled out because this method hides the free function of the same name;
  // without it the call would look for a matching member.
  std::vector<std::string> names = irdesk::ProfileKeyNames(File(fileName ? fileName : ""), section);
  Record("ProfileKeyNames", Args(section, fileName), static_cast<int64_t>(names.size()));
  return names;
}

}  // namespace irdesk::sim
