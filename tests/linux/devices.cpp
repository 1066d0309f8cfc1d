// HID discovery, opening, reading and writing on the Linux backend, with real stand-ins for the
// devices: hidraw nodes of a fake sysfs tree (FIFOs in a fake /dev), and the simulated receiver's
// socket served by the test. Also the arrival of the simulated receiver.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "linux_test_support.h"
#include "tests/support/hid_listing.h"
#include "platform/os.h"

namespace irdesk {
namespace {

using testing::FakeReceiver;
using testing::Report;
using testing::ScopedEnvironment;
using testing::TempFolder;

// The backend reports how a read stands in Overlapped::Internal with these NTSTATUS values:
// pending while it waits, 0 once it has completed, and one of the other two when it was cancelled
// or its device went away.
constexpr uint32_t kStatusPending = 0x103;
constexpr uint32_t kStatusCancelled = 0xC0000120u;
constexpr uint32_t kStatusDeviceNotConnected = 0xC000009Du;

// A fake sysfs and /dev: hidraw nodes with the HID_ID their HID device gives.
class FakeHidTree {
 public:
  // The initialisers build both paths from root_, so root_ has to stay declared before sysfs_ and
  // dev_. Members are destroyed in reverse, so the overrides end before the folder object goes. A
  // tree without AddNode calls has both folders but no node in them.
  FakeHidTree() : sysfs_("IRDESK_TEST_SYSFS_ROOT", root_ / "sys"), dev_("IRDESK_TEST_DEV_ROOT", root_ / "dev") {
    std::filesystem::create_directories(root_ / "sys/class/hidraw");
    std::filesystem::create_directories(root_ / "dev");
  }
  // An empty hidId leaves the uevent file out.
  void AddNode(const std::string& name, const std::string& hidId) {
    // For "hidraw0" this makes sys/class/hidraw/hidraw0/device under the root, and below it a FIFO
    // at dev/hidraw0.
    std::string device = root_ / ("sys/class/hidraw/" + name + "/device");
    std::filesystem::create_directories(device);
    // HID_ID is bus, vendor and product in hexadecimal: 0003:000010C4:00008253 is USB, vendor
    // 0x10C4, product 0x8253. The stream is a temporary, so the file is written and closed by the
    // end of this statement, before a test can list it.
    if (!hidId.empty()) std::ofstream(device + "/uevent") << "DRIVER=hid-generic\nHID_ID=" << hidId << "\nHID_NAME=x\n";
    mkfifo((root_ / ("dev/" + name)).c_str(), 0600);
  }
  // Tests compare this with the listed paths as text, so it has to be built from the same root as
  // IRDESK_TEST_DEV_ROOT.
  std::string Dev(const std::string& name) const { return root_ / ("dev/" + name); }

 private:
  TempFolder root_;
  ScopedEnvironment sysfs_;
  ScopedEnvironment dev_;
};

// A fixture with no display, an empty fake device tree and a backend of its own. Simulator tests
// add a FakeReceiver, which a listing finds without the backend being created anew.
class LinuxDeviceTest : public ::testing::Test {
 protected:
  // The paths that discovery lists, read the way the receiver's device opening reads them.
  std::vector<std::string> ListedPaths() {
    // EXPECT is used because a gtest ASSERT returns without a value and cannot stand in a function
    // that returns the paths. A broken listing therefore fails the test but still hands back what
    // was found.
    std::string broken;
    std::vector<std::string> paths = test_support::ListHidInterfacePaths(*os_, &broken);
    EXPECT_EQ(broken, "");
    return paths;
  }

  ScopedEnvironment noDisplay_{"DISPLAY", std::nullopt};
  FakeHidTree tree_;
  // Declared last so that the DISPLAY override and the tree's two root variables are in place when
  // the backend is created, and still in place when it is destroyed.
  std::unique_ptr<OsServices> os_ = CreateNativeOs();
};

// The nodes are added out of order, and sorting by text would put hidraw10 before hidraw2; the
// expected order is 2, 3, 10. hidraw3 has no uevent file and must be listed all the same.
TEST_F(LinuxDeviceTest, ListsHidrawNodesInNumberOrderAndThenTheSimulator) {
  tree_.AddNode("hidraw10", "0003:000010C4:00008253");
  tree_.AddNode("hidraw2", "0003:0000046D:0000C52B");
  tree_.AddNode("hidraw3", "");
  const std::vector<std::string> nodes = {tree_.Dev("hidraw2"), tree_.Dev("hidraw3"), tree_.Dev("hidraw10")};
  EXPECT_EQ(ListedPaths(), nodes);

  // The same os_ has already listed once without the simulator, so this also checks that a listing
  // looks again and keeps nothing from the one before.
  FakeReceiver receiver;
  receiver.Plug();
  std::vector<std::string> withSimulator = nodes;
  withSimulator.push_back(receiver.socketPath());
  EXPECT_EQ(ListedPaths(), withSimulator);
}

// There are no hidraw nodes in this test, so the simulator is the only path that can be listed,
// and an empty list means that it was refused.
TEST_F(LinuxDeviceTest, SimulatorOnlyWhenTheUsersOwnFolderAndSocketAndAValidName) {
  struct Case {
    const char* what;
    std::function<void(FakeReceiver&)> spoil;
    bool stillASocket = true;  // else the path is no simulator to open at all
  };
  const Case cases[] = {
      {"no socket", [](FakeReceiver& r) { r.Unplug(); }},
      {"a file in place of the socket",
       [](FakeReceiver& r) {
         r.Unplug();
         std::ofstream(r.socketPath()) << "x";
       },
       false},
      {"folder is a link",
       [](FakeReceiver& r) {
         // The socket moves along with the renamed folder and the link leads to it, so the old
         // path still resolves to the socket. Only a check of the folder itself, one that does not
         // follow links, can refuse it.
         std::string real = r.runtime / "real";
         std::filesystem::rename(r.folder(), real);
         symlink(real.c_str(), r.folder().c_str());
       }},
      {"a name that leaves the folder",
       [](FakeReceiver&) { setenv("IRDESK_SIMULATOR", "../irdesk/test-receiver", 1); }},
  };
  // Each row takes a new receiver because spoil alters the folder, the socket or the environment.
  // Listing one path first shows that the empty list afterwards comes from the spoiling and not
  // from a failed setup.
  for (const Case& c : cases) {
    FakeReceiver receiver;
    receiver.Plug();
    ASSERT_EQ(ListedPaths().size(), 1u);
    c.spoil(receiver);
    EXPECT_TRUE(ListedPaths().empty()) << c.what;
    if (!c.stillASocket) continue;
    // A caller may still hold a path from an earlier listing, so opening has to refuse it by
    // itself; leaving it out of the list is not enough.
    EXPECT_EQ(os_->kernel.CreateFileA(receiver.socketPath().c_str(), kGenericRead | kGenericWrite, 3, nullptr,
                                      kOpenExisting, kFileFlagOverlapped),
              kInvalidHandle)
        << c.what;
  }
}

// The folder where irsim serves: an own folder that others could reach into is made private again,
// and a link in the folder's place is passed over for the next candidate, where irsim serves too.
TEST_F(LinuxDeviceTest, TheSimulatorIsLookedForInTheFolderIrsimServesIn) {
  {
    FakeReceiver receiver;
    receiver.Plug();
    ASSERT_EQ(chmod(receiver.folder().c_str(), 0755), 0);
    // The listing itself is what tightens the folder from 0755 to 0700, so it has to come before
    // the stat below.
    EXPECT_EQ(ListedPaths(), std::vector<std::string>{receiver.socketPath()});
    struct stat info {};
    ASSERT_EQ(stat(receiver.folder().c_str(), &info), 0);
    // The mask drops the file type and keeps the permission, set-id and sticky bits, so a leftover
    // special bit would fail the comparison too.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
  }
  {
    // This receiver serves from irdesk-1, while the link placed at irdesk leads to an unrelated
    // empty folder. Discovery finds the socket only if it goes on past the link.
    FakeReceiver receiver("test-receiver", "irdesk-1");
    TempFolder elsewhere;
    ASSERT_EQ(symlink(elsewhere.path().c_str(), (receiver.runtime.path() + "/irdesk").c_str()), 0);
    receiver.Plug();
    EXPECT_EQ(ListedPaths(), std::vector<std::string>{receiver.socketPath()});
  }
}

// Walks the SetupDi calls in the order a caller needs them: get the set, enumerate by index, ask
// for the size, fetch the path, destroy the set. Wrong calls are mixed in at each stage to check
// that they fail and leave the set usable.
TEST_F(LinuxDeviceTest, InterfaceDetailKeepsTheWindowsContract) {
  tree_.AddNode("hidraw0", "0003:000010C4:00008253");
  const std::string path = tree_.Dev("hidraw0");
  Guid guid;
  os_->kernel.HidD_GetHidGuid(&guid);
  EXPECT_EQ(guid.data1, 0x4D1E55B2u);
  Handle set = os_->kernel.SetupDiGetClassDevsA(&guid, kDigcfPresent | kDigcfDeviceInterface);
  ASSERT_NE(set, kInvalidHandle);
  ASSERT_NE(set, 0);

  DeviceInterfaceData data;
  EXPECT_EQ(os_->kernel.SetupDiEnumDeviceInterfaces(set, &guid, 0, &data), 0) << "cbSize 0 accepted";
  // 28 is the size of the 32-bit record: a 4-byte size, a 16-byte GUID, 4 bytes of flags and a
  // 4-byte pointer. The caller has to set it before enumerating.
  data.cbSize = 28;
  ASSERT_NE(os_->kernel.SetupDiEnumDeviceInterfaces(set, &guid, 0, &data), 0);
  EXPECT_EQ(os_->kernel.SetupDiEnumDeviceInterfaces(set, &guid, 1, &data), 0) << "past the end";
  // Index 0 is fetched again so that the detail calls below use a record filled by a successful
  // call, not one last passed to a failed call.
  ASSERT_NE(os_->kernel.SetupDiEnumDeviceInterfaces(set, &guid, 0, &data), 0);

  // The detail record is a 4-byte cbSize, the path and its terminating NUL, hence 5 more than the
  // path: a path of 20 characters needs 25 bytes.
  const uint32_t required = static_cast<uint32_t>(path.size() + 5);
  uint32_t got = 0;
  // Asking without a buffer fails but still gives the size, which is how a caller learns how much
  // to allocate.
  EXPECT_EQ(os_->kernel.SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &got), 0);
  EXPECT_EQ(got, required);
  struct Case {
    const char* what;
    uint32_t cbSize, size;
    bool succeeds;
  };
  // The accepted cbSize is 5, the packed 32-bit record of a 4-byte size and one character. Each
  // failing row departs from the last row in a single value, so its failure has one cause.
  const Case cases[] = {
      {"cbSize of the 64-bit record", 8, required, false},
      {"buffer one byte short", 5, required - 1, false},
      {"buffer too small for cbSize", 5, 4, false},
      {"exact size", 5, required, true},
  };
  for (const Case& c : cases) {
    // One byte more than required is allocated and filled with 0xEE; it must survive the
    // exact-size call, which shows that nothing is written past the size given.
    std::vector<uint8_t> detail(required + 1, 0xEE);
    std::memcpy(detail.data(), &c.cbSize, 4);
    got = 0;
    EXPECT_EQ(os_->kernel.SetupDiGetDeviceInterfaceDetailA(set, &data, detail.data(), c.size, &got) != 0, c.succeeds)
        << c.what;
    // The needed size is reported in the failing rows as well as in the successful one.
    EXPECT_EQ(got, required) << c.what;
    if (c.succeeds) {
      // The path starts at offset 4, directly after cbSize without padding. Building the string
      // stops at the first NUL, so the comparison checks the terminator too.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(detail.data() + 4)), path);
      EXPECT_EQ(detail[required], 0xEE) << "wrote past the size";
    }
  }
  EXPECT_NE(os_->kernel.SetupDiDestroyDeviceInfoList(set), 0);
  EXPECT_EQ(os_->kernel.SetupDiDestroyDeviceInfoList(set), 0);
  EXPECT_EQ(os_->kernel.SetupDiEnumDeviceInterfaces(set, &guid, 0, &data), 0) << "a destroyed set still answers";

  // Flipping the lowest bit makes 0x4D1E55B3, a class that no device here belongs to. Enumerating
  // it must find nothing, while a request without a class, below, gets no set at all.
  Guid other = guid;
  other.data1 ^= 1;
  Handle empty = os_->kernel.SetupDiGetClassDevsA(&other, kDigcfPresent | kDigcfDeviceInterface);
  EXPECT_EQ(os_->kernel.SetupDiEnumDeviceInterfaces(empty, &other, 0, &data), 0);
  os_->kernel.SetupDiDestroyDeviceInfoList(empty);
  EXPECT_EQ(os_->kernel.SetupDiGetClassDevsA(nullptr, kDigcfPresent), kInvalidHandle);
}

TEST_F(LinuxDeviceTest, AttributesFromSysfsAndFixedForTheSimulatorAndOpensSayTheirRole) {
  tree_.AddNode("hidraw0", "0003:000010C4:00008253");
  tree_.AddNode("hidraw1", "");
  FakeReceiver receiver;
  receiver.Plug();

  HiddAttributes attributes;
  // The caller states the record's size: 4 bytes for Size and three 2-byte fields make 10, padded
  // to 12.
  attributes.Size = 12;
  Handle node =
      os_->kernel.CreateFileA(tree_.Dev("hidraw0").c_str(), kGenericRead | kGenericWrite, 3, nullptr, kOpenExisting, 0);
  ASSERT_NE(node, kInvalidHandle);
  ASSERT_NE(os_->kernel.HidD_GetAttributes(node, &attributes), 0);
  EXPECT_EQ(attributes.VendorID, 0x10C4);
  EXPECT_EQ(attributes.ProductID, 0x8253);

  // A marker that no successful query here would write, so it shows whether the two failing
  // queries below left the record alone.
  attributes.VendorID = 0x1111;
  // A node without a uevent file can still be opened; only its attributes are unavailable. The
  // CloseHandle loop at the end confirms that this handle was valid.
  Handle unknown =
      os_->kernel.CreateFileA(tree_.Dev("hidraw1").c_str(), kGenericRead | kGenericWrite, 3, nullptr, kOpenExisting, 0);
  EXPECT_EQ(os_->kernel.HidD_GetAttributes(unknown, &attributes), 0);
  EXPECT_EQ(os_->kernel.HidD_GetAttributes(kInvalidHandle, &attributes), 0);
  EXPECT_EQ(attributes.VendorID, 0x1111) << "a failed query changed the record";
  EXPECT_EQ(os_->kernel.CreateFileA(tree_.Dev("hidraw9").c_str(), kGenericRead, 3, nullptr, kOpenExisting, 0),
            kInvalidHandle);

  const char* socket = receiver.socketPath().c_str();
  Handle write = os_->kernel.CreateFileA(socket, kGenericRead | kGenericWrite, 3, nullptr, kOpenExisting, 0);
  char role = 0;
  // Each open makes a connection of its own, accepted before the next open so that role and handle
  // belong together. The overlapped flag decides the role: 'W' without it, 'R' with it.
  ASSERT_GE(receiver.Accept(&role), 0);
  EXPECT_EQ(role, 'W');
  Handle read =
      os_->kernel.CreateFileA(socket, kGenericRead | kGenericWrite, 3, nullptr, kOpenExisting, kFileFlagOverlapped);
  ASSERT_GE(receiver.Accept(&role), 0);
  EXPECT_EQ(role, 'R');
  // The simulator has the same ids as hidraw0, so the record is cleared to make sure that the
  // values checked next come from this query.
  attributes = HiddAttributes{};
  ASSERT_NE(os_->kernel.HidD_GetAttributes(read, &attributes), 0);
  EXPECT_EQ(attributes.VendorID, 0x10C4);
  EXPECT_EQ(attributes.ProductID, 0x8253);
  for (Handle h : {node, unknown, write, read}) EXPECT_NE(os_->kernel.CloseHandle(h), 0);
}

// The simulated receiver opened as the receiver opens it: a write handle and a read handle.
class LinuxSimulatorIoTest : public LinuxDeviceTest {
 protected:
  // Opens and accepts strictly in turn, so that writeConnection_ is the far end of write_ and
  // readConnection_ that of read_. Swapping the steps would send the tests' reports to the wrong
  // handle.
  void SetUp() override {
    receiver_.Plug();
    write_ = os_->kernel.CreateFileA(receiver_.socketPath().c_str(), kGenericRead | kGenericWrite, 3, nullptr,
                                     kOpenExisting, 0);
    writeConnection_ = receiver_.Accept();
    read_ = os_->kernel.CreateFileA(receiver_.socketPath().c_str(), kGenericRead | kGenericWrite, 3, nullptr,
                                    kOpenExisting, kFileFlagOverlapped);
    readConnection_ = receiver_.Accept();
    ASSERT_GE(readConnection_, 0);
    // The event is auto-reset and starts unsignalled: a successful Wait uses up the signal, so a
    // second Wait tells whether there was more than one.
    event_ = os_->kernel.CreateEventA(false, false, "PRINTERWAIT");
    overlapped_.hEvent = event_;
  }

  // Non-zero means that the read completed at once. 0 means either pending or failed, which a test
  // tells apart by Wait, overlapped_.Internal or OverlappedReadResult. Call it only when no
  // earlier read is pending, because it clears the buffer and reuses the overlapped record that
  // such a read would complete into.
  int32_t StartRead() {
    buffer_.assign(191, 0);
    return os_->kernel.ReadFile(read_, buffer_.data(), 64, &bytesRead_, &overlapped_);
  }
  // Returns 0 when event_ was signalled, which also resets it, and kWaitTimeout when the time ran
  // out.
  int32_t Wait(uint32_t ms) { return os_->kernel.MsgWaitForMultipleObjects(1, &event_, false, ms, kReadWaitWakeMask); }

  FakeReceiver receiver_;
  Handle write_ = 0, read_ = 0, event_ = 0;
  int writeConnection_ = -1, readConnection_ = -1;
  Overlapped overlapped_;
  std::vector<uint8_t> buffer_;
  uint32_t bytesRead_ = 0;
};

TEST_F(LinuxSimulatorIoTest, ReadCompletesAtOnceOrLaterAndDeliversOneReport) {
  receiver_.Send(readConnection_, Report({0x00, 0x02, 0x31, 0x32}));
  receiver_.Send(readConnection_, Report({0x00, 0x01, 0x41}));
  // Gives both reports time to arrive, so that the first read has to complete at once instead of
  // going pending.
  usleep(20000);
  EXPECT_NE(StartRead(), 0) << "a report was waiting";
  EXPECT_EQ(bytesRead_, 64u);
  EXPECT_EQ(overlapped_.InternalHigh, 64u);
  EXPECT_EQ(Wait(0), 0) << "a read that completes at once signals its event";
  EXPECT_EQ(std::vector<uint8_t>(buffer_.begin(), buffer_.begin() + 64), Report({0x00, 0x02, 0x31, 0x32}));
  EXPECT_EQ(buffer_[64], 0) << "more than one report in one read";

  // The second report stayed queued through the first read and now arrives from its own first
  // byte, so reports are neither merged nor lost.
  EXPECT_NE(StartRead(), 0);
  EXPECT_EQ(buffer_[2], 0x41);
  EXPECT_EQ(Wait(0), 0);

  // Both reports are used up, so this read goes pending. The wait that follows must time out
  // before the next report is sent, which shows that starting a read does not signal the event.
  EXPECT_EQ(StartRead(), 0) << "nothing was waiting";
  EXPECT_EQ(overlapped_.Internal, kStatusPending);
  EXPECT_EQ(Wait(20), kWaitTimeout);
  receiver_.Send(readConnection_, Report({0x00, 0x01, 0x07}));
  EXPECT_EQ(Wait(2000), 0);
  EXPECT_EQ(overlapped_.Internal, 0u);
  EXPECT_EQ(overlapped_.InternalHigh, 64u);
  EXPECT_EQ(buffer_[2], 0x07);
  EXPECT_EQ(Wait(0), kWaitTimeout) << "the auto-reset event stayed signalled";
}

// StartRead returns 0 both times for different reasons: first the read is pending, and the unplug
// then fails it with one signal; after that the read fails at once and must not signal.
TEST_F(LinuxSimulatorIoTest, UnplugFailsThePendingReadOnceAndLaterReadsAtOnceWithoutSignal) {
  EXPECT_EQ(StartRead(), 0);
  receiver_.Unplug();
  EXPECT_EQ(Wait(2000), 0) << "the failed read did not signal its event";
  EXPECT_EQ(overlapped_.Internal, kStatusDeviceNotConnected);
  EXPECT_EQ(buffer_[1], 0) << "a failed read delivered bytes";

  EXPECT_EQ(StartRead(), 0);
  EXPECT_EQ(Wait(50), kWaitTimeout) << "a read on the unplugged device signalled: a read loop would spin";
  // Starts at 7 so that the check for 0 shows that the failing write sets the count itself.
  uint32_t written = 7;
  const std::vector<uint8_t> report = Report({0xFD});
  EXPECT_EQ(os_->kernel.WriteFile(write_, report.data(), 64, &written), 0);
  EXPECT_EQ(written, 0u);
}

// How the last read on the record ended: a report only when it completed; never the outcome of
// the read before it, also when the next one fails at once.
TEST_F(LinuxSimulatorIoTest, ReadResultIsTheOutcomeOfTheLastReadOnly) {
  uint32_t bytes = 7;
  // make_pair takes bytes by reference and copies it only after both arguments are evaluated, so
  // the pair holds the count that this call wrote. Starting bytes at 7 shows that a failure writes
  // 0 and does not leave it alone.
  auto result = [&] { return std::make_pair(os_->kernel.OverlappedReadResult(&overlapped_, &bytes), bytes); };
  const auto report = std::make_pair(true, 64u);
  const auto none = std::make_pair(false, 0u);
  receiver_.Send(readConnection_, Report({0x00, 0x01, 0x31}));
  usleep(20000);
  EXPECT_NE(StartRead(), 0);
  EXPECT_EQ(result(), report) << "completed at once";
  EXPECT_EQ(StartRead(), 0);
  EXPECT_EQ(result(), none) << "pending";
  receiver_.Send(readConnection_, Report({0x00, 0x01, 0x32}));
  EXPECT_EQ(Wait(2000), 0);
  EXPECT_EQ(result(), report) << "completed later";
  EXPECT_EQ(StartRead(), 0);
  EXPECT_NE(os_->kernel.CancelIo(read_), 0);
  EXPECT_EQ(result(), none) << "cancelled";

  receiver_.Send(readConnection_, Report({0x00, 0x01, 0x33}));
  usleep(20000);
  // A completed read is put in the record just before the unplug, so that there is an old outcome
  // of 64 bytes which the failing reads below could wrongly show.
  EXPECT_NE(StartRead(), 0);
  EXPECT_EQ(result(), report);
  receiver_.Unplug();
  EXPECT_EQ(StartRead(), 0);
  EXPECT_EQ(Wait(50), kWaitTimeout) << "the read failed at once without a signal";
  EXPECT_EQ(result(), none) << "the failed read kept the report of the one before";
  EXPECT_EQ(StartRead(), 0);
  EXPECT_EQ(result(), none) << "a read on the unplugged device";
}

TEST_F(LinuxSimulatorIoTest, CancelAndCloseEndPendingReadsWithoutTouchingTheBuffer) {
  EXPECT_EQ(StartRead(), 0);
  EXPECT_NE(os_->kernel.CancelIo(read_), 0);
  EXPECT_EQ(Wait(0), 0) << "a cancelled read signals its event";
  EXPECT_EQ(overlapped_.Internal, kStatusCancelled);
  // Sent after the cancel, this report must reach neither the buffer nor the event. It stays
  // queued, and the next read takes it.
  receiver_.Send(readConnection_, Report({0x00, 0x01, 0x55}));
  EXPECT_EQ(Wait(50), kWaitTimeout);
  EXPECT_EQ(buffer_[2], 0) << "a cancelled read wrote into the buffer";

  // Closing the event while its read is pending, then giving the value to a new event: the
  // read's completion belongs to the old event, not to the new one.
  EXPECT_NE(StartRead(), 0) << "the report sent above";
  EXPECT_EQ(Wait(0), 0);
  EXPECT_EQ(StartRead(), 0);
  const Handle old = event_;
  EXPECT_NE(os_->kernel.CloseHandle(event_), 0);
  event_ = os_->kernel.CreateEventA(false, false, nullptr);
  // The value has to be the same for the check below to mean anything: with a different value, a
  // backend that signals by handle value alone would pass unnoticed.
  ASSERT_EQ(event_, old) << "the freed value is given out again, as on Windows";
  receiver_.Send(readConnection_, Report({0x00, 0x01, 0x66}));
  EXPECT_EQ(Wait(100), kWaitTimeout) << "the new event was signalled by the old event's read";

  overlapped_.hEvent = event_;
  EXPECT_EQ(StartRead(), 0);
  EXPECT_NE(os_->kernel.CloseHandle(read_), 0);
  // Waiting 0 ms requires the cancellation to be finished when CloseHandle returns, not at some
  // later turn of the loop.
  EXPECT_EQ(Wait(0), 0) << "closing the device cancels its read";
  // The handle is stale from here on: reading, cancelling and closing it again must each fail.
  EXPECT_EQ(os_->kernel.ReadFile(read_, buffer_.data(), 64, &bytesRead_, &overlapped_), 0);
  EXPECT_EQ(os_->kernel.CancelIo(read_), 0);
  EXPECT_EQ(os_->kernel.CloseHandle(read_), 0) << "closed twice";
}

TEST_F(LinuxSimulatorIoTest, ReadWithoutOverlappedWaitsForTheReport) {
  // The report has to be sent before the read. Without an overlapped record the call waits on this
  // same thread, and nobody else would send one.
  receiver_.Send(readConnection_, Report({0x00, 0x01, 0x21}));
  buffer_.assign(191, 0);
  EXPECT_NE(os_->kernel.ReadFile(read_, buffer_.data(), 64, &bytesRead_, nullptr), 0);
  EXPECT_EQ(bytesRead_, 64u);
  EXPECT_EQ(buffer_[2], 0x21);
  receiver_.Unplug();
  // With the device gone a waiting read has to fail; if it waited for a report, the test would
  // hang here.
  EXPECT_EQ(os_->kernel.ReadFile(read_, buffer_.data(), 64, &bytesRead_, nullptr), 0) << "an unplugged device";
}

TEST_F(LinuxSimulatorIoTest, WriteSendsTheBufferAsOneReport) {
  // Every byte is non-zero, so a short write or a tail filled with zeros would show when the whole
  // report is compared on the other end.
  std::vector<uint8_t> report(64, 0xCC);
  report[0] = 0xFD;
  report[3] = 0x12;
  report[4] = 0xC0;
  uint32_t written = 0;
  EXPECT_NE(os_->kernel.WriteFile(write_, report.data(), 64, &written), 0);
  EXPECT_EQ(written, 64u);
  EXPECT_EQ(FakeReceiver::Receive(writeConnection_), report);
  EXPECT_EQ(os_->kernel.WriteFile(0, report.data(), 64, &written), 0);
  EXPECT_EQ(os_->kernel.WriteFile(kInvalidHandle, report.data(), 64, &written), 0);
}

// --- Arrival --------------------------------------------------------------------------------------

struct ArrivalRecord {
  Handle window;
  uint32_t size, type;
  std::string name;
};
// Global because a window procedure is given no pointer of the test's own. The tests clear it
// before they register, so that counts start at 0.
std::vector<ArrivalRecord> gArrivals;

// Reads the 32-bit device interface broadcast at its fixed offsets: size at 0, type at 4, a
// reserved word at 8, the class GUID at 12 and the name at 28. The values and the name are copied,
// so an entry does not depend on the record after the call returns.
LResult IRDESK_CALLBACK RecordArrival(Handle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kWmDeviceChange && wParam == kDbtDeviceArrival) {
    const auto* record = reinterpret_cast<const uint8_t*>(lParam);
    ArrivalRecord arrival{window, 0, 0, reinterpret_cast<const char*>(record + 28)};
    std::memcpy(&arrival.size, record, 4);
    std::memcpy(&arrival.type, record + 4, 4);
    gArrivals.push_back(arrival);
  }
  return 0;
}

TEST_F(LinuxDeviceTest, SimulatorSocketAppearingIsAnArrivalWhileRegistered) {
  gArrivals.clear();
  FakeReceiver receiver;
  std::filesystem::remove(receiver.folder());  // irsim has not run yet: not even the folder exists
  Handle window = os_->window.CreateMainWindow(6135, 13335, {});
  os_->hooks.SetWindowLongA(window, kGwlWndProc, reinterpret_cast<LParam>(&RecordArrival));
  // The first bytes are two little-endian words: the record's size, 32, and type 5, a device
  // interface. The class GUID can stay zero because the flag passed below asks for all interface
  // classes.
  uint8_t filter[32] = {32, 0, 0, 0, 5};
  Handle registration = os_->hooks.RegisterDeviceNotificationA(window, filter, 32, kDeviceNotifyAllInterfaceClasses);
  ASSERT_NE(registration, 0);

  // Waits and dispatches in up to 50 short rounds, 40 ms each for a limit of 2000 and 6 ms for
  // 300, and stops as soon as count arrivals are recorded. ProcessMessages is needed in each
  // round, since waiting alone does not run the window procedure.
  auto pumpUntil = [&](size_t count, uint32_t ms) {
    for (int i = 0; i < 50 && gArrivals.size() < count; ++i) {
      os_->kernel.MsgWaitForMultipleObjects(0, nullptr, false, ms / 50, kReadWaitWakeMask);
      os_->kernel.ProcessMessages();
    }
  };
  // The folder appears only after the registration, so the backend has to notice a new folder as
  // well as a new socket in it.
  ASSERT_EQ(mkdir(receiver.folder().c_str(), 0700), 0);
  receiver.Plug();
  pumpUntil(1, 2000);
  ASSERT_EQ(gArrivals.size(), 1u);
  const std::string name = "\\\\?\\HID#Vid_10c4&Pid_8253#irsim-test-receiver#{4d1e55b2-f16f-11cf-88cb-001111000030}";
  EXPECT_EQ(gArrivals[0].window, window);
  EXPECT_EQ(gArrivals[0].type, kDbtDevtypDeviceInterface);
  EXPECT_EQ(gArrivals[0].name, name);
  // The size covers the 28 fixed bytes, the name and its NUL: this name has 84 characters, so 113.
  EXPECT_EQ(gArrivals[0].size, 28 + name.size() + 1);

  // No messages are processed between the two calls, so the backend must report the new socket
  // even though it had no turn to see the old one gone.
  receiver.Unplug();
  receiver.Plug();
  pumpUntil(2, 2000);
  EXPECT_EQ(gArrivals.size(), 2u) << "a second plug is a second arrival";

  EXPECT_NE(os_->hooks.UnregisterDeviceNotification(registration), 0);
  EXPECT_EQ(os_->hooks.UnregisterDeviceNotification(registration), 0);
  receiver.Unplug();
  receiver.Plug();
  // Asks for a third arrival that must not come, so the loop runs through all its rounds and gives
  // a wrong one time to show up.
  pumpUntil(3, 300);
  EXPECT_EQ(gArrivals.size(), 2u) << "an arrival after the registration ended";

  uint8_t volume[32] = {32, 0, 0, 0, 2};  // DBT_DEVTYP_VOLUME: not what a window can register for here
  EXPECT_EQ(os_->hooks.RegisterDeviceNotificationA(window, volume, 32, kDeviceNotifyAllInterfaceClasses), 0);
  // The filter is the one accepted above, so only the missing window can be the reason for the
  // refusal.
  EXPECT_EQ(os_->hooks.RegisterDeviceNotificationA(0, filter, 32, kDeviceNotifyAllInterfaceClasses), 0);
}

// irsim asks for upper-case ids with a file beside its socket (Windows 7 and later spell HID
// interface names so); only a regular file of the user's own holding the word counts, and nothing
// put in its place can block the program.
TEST_F(LinuxDeviceTest, TheSimulatorsArrivalSpellsTheIdsAsTheFileBesideItsSocketAsks) {
  // The two spellings differ only in the vendor and product part; the rest of the name, the GUID
  // included, must stay the same.
  const std::string mixed = "\\\\?\\HID#Vid_10c4&Pid_8253#irsim-test-receiver#{4d1e55b2-f16f-11cf-88cb-001111000030}";
  const std::string upper = "\\\\?\\HID#VID_10C4&PID_8253#irsim-test-receiver#{4d1e55b2-f16f-11cf-88cb-001111000030}";
  struct Row {
    const char* what;
    std::function<void(const std::string& file)> make;
    // A reference to mixed or upper above, which therefore have to outlive the rows.
    const std::string& name;
  };
  const Row rows[] = {
      {"no file", [](const std::string&) {}, mixed},
      {"the word", [](const std::string& file) { std::ofstream(file) << "upper"; }, upper},
      {"the word on a line", [](const std::string& file) { std::ofstream(file) << "upper\n"; }, upper},
      {"another word", [](const std::string& file) { std::ofstream(file) << "uppercase"; }, mixed},
      {"a link to a file with the word",
       [](const std::string& file) {
         // The target holds exactly the accepted word, so only the link itself can be the reason
         // to ignore it.
         std::ofstream(file + ".target") << "upper";
         symlink((file + ".target").c_str(), file.c_str());
       },
       mixed},
      {"a FIFO", [](const std::string& file) { mkfifo(file.c_str(), 0600); }, mixed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    gArrivals.clear();
    FakeReceiver receiver;
    // Created after the row's receiver and destroyed before it, so the backend runs entirely
    // within that receiver's setup, and no watch is left over to report an arrival into the next
    // row.
    std::unique_ptr<OsServices> os = CreateNativeOs();
    Handle window = os->window.CreateMainWindow(6135, 13335, {});
    os->hooks.SetWindowLongA(window, kGwlWndProc, reinterpret_cast<LParam>(&RecordArrival));
    uint8_t filter[32] = {32, 0, 0, 0, 5};
    ASSERT_NE(os->hooks.RegisterDeviceNotificationA(window, filter, 32, kDeviceNotifyAllInterfaceClasses), 0);
    // The file has to be there before the plug, because the name is made when the socket's arrival
    // is noticed.
    row.make(receiver.socketPath() + ".arrival");
    receiver.Plug();
    // Waits 2 seconds at most, 100 rounds of 20 ms. In the FIFO row, a plain blocking open for
    // reading would never return, as nobody writes to it, and the loop would hang here.
    for (int i = 0; i < 100 && gArrivals.empty(); ++i) {
      os->kernel.MsgWaitForMultipleObjects(0, nullptr, false, 20, kReadWaitWakeMask);
      os->kernel.ProcessMessages();
    }
    ASSERT_EQ(gArrivals.size(), 1u);
    EXPECT_EQ(gArrivals[0].name, row.name);
  }
}

}  // namespace
}  // namespace irdesk
