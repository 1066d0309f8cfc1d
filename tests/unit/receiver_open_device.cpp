// OpenDevice: which interfaces are opened, queried and closed, in which order, with which
// arguments, and the " Device not found.\r\n" message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "receiver_probe.h"

namespace irdesk {
namespace {

// Runs OpenDevice against the simulated system and reads the outcome from the sim's call log, its
// list of file opens and the receiver's two handles. The search lists the HID interfaces, opens a
// candidate, asks for its vendor and product, and either closes it or keeps it as the write
// handle. After the list is destroyed, the matching path is opened again for reading. When nothing
// matches, one message is raised and both handles stay 0. Tests with several cases install a fresh
// sim for each, so logs and handles don't mix.
constexpr const char* kReceiverPath = test_support::kReceiverPathLowerCase;
using test_support::ReceiverTest;
using P = ReadThreadProbe;

constexpr char kOtherPath[] = "\\\\?\\hid#vid_046d&pid_c52b#8&2&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
// Its default ids match the receiver's, so only the order of the list keeps it from being chosen.
constexpr char kSecondReceiverPath[] = "\\\\?\\hid#vid_10c4&pid_8253#9&3&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

class OpenDeviceTest : public ReceiverTest {
 protected:
  // Collects, with each message, how many calls had been made when it was raised.
  OpenDeviceTest() {
    receiver->ConnectReadMess([this](const Text& mess, int16_t id, const ButtonEvent*) {
      messages.push_back({mess, id});
      // The number of calls so far is also the index just past the last one, so entry count - 1 is
      // the call made right before the message.
      callsAtMessage.push_back(sim.calls.size());
    });
  }
  ~OpenDeviceTest() override { receiver->DisconnectReadMess(); }  // its members go first
  std::vector<std::string> OpenedPaths() const {
    std::vector<std::string> out;
    for (const auto& o : sim.kernel.opens) out.push_back(o.path);
    return out;
  }
  void ExpectNotFound() {
    // A failed ASSERT leaves only this helper, which is enough to protect the [0] accesses below
    // from an empty list.
    ASSERT_EQ(Texts(), std::vector<Text>{u" Device not found.\r\n"});
    EXPECT_EQ(messages[0].second, 1);
    ASSERT_GE(callsAtMessage[0], 1u);
    EXPECT_EQ(sim.calls[callsAtMessage[0] - 1].name, "SetupDiDestroyDeviceInfoList");  // raised after it
    EXPECT_EQ(P::WriteHandle(*receiver), 0);
    EXPECT_EQ(P::ReadHandle(*receiver), 0);
    EXPECT_EQ(sim.OpenHandleCount(), 0u);
  }
  std::vector<size_t> callsAtMessage;
};

TEST_F(OpenDeviceTest, NoHidInterfaceMeansNoOpenAndOneNotFoundMessage) {
  P::OpenDevice(*receiver);
  EXPECT_EQ(sim.Count("CreateFileA"), 0u);
  EXPECT_EQ(sim.CallNames(), (std::vector<std::string>{"HidD_GetHidGuid", "SetupDiGetClassDevsA",
                                                       "SetupDiEnumDeviceInterfaces", "SetupDiDestroyDeviceInfoList"}));
  // 0x12 is DIGCF_PRESENT (0x02) with DIGCF_DEVICEINTERFACE (0x10): only interfaces of devices now
  // present are listed.
  EXPECT_EQ(sim.CallsNamed("SetupDiGetClassDevsA")[0].args, "hid, 0x12");
  ExpectNotFound();
}

TEST_F(OpenDeviceTest, AFailedClassListEndsTheSearchWithNotFound) {
  // A matching receiver is present, so the not-found message can only come from the failed list.
  // ExpectNotFound still requires the destroy call before the message, even with no valid list.
  sim.kernel.failClassDevs = true;
  AddReceiver();
  P::OpenDevice(*receiver);
  EXPECT_EQ(sim.Count("CreateFileA"), 0u);
  ExpectNotFound();
}

TEST_F(OpenDeviceTest, TheFirstReceiverIsOpenedForWritingThenReadingWithTheSamePath) {
  sim.kernel.AddInterface({.path = kOtherPath, .vendorId = 0x046D, .productId = 0xC52B});
  AddReceiver();
  sim.kernel.AddInterface({.path = kSecondReceiverPath});
  P::OpenDevice(*receiver);

  EXPECT_TRUE(messages.empty());
  // The first open is the other device, rejected by its ids. The receiver then appears twice,
  // first for the write handle and then for the read handle.
  EXPECT_EQ(OpenedPaths(), (std::vector<std::string>{kOtherPath, kReceiverPath, kReceiverPath}));
  ASSERT_EQ(sim.kernel.opens.size(), 3u);
  for (const sim::FileOpen& o : sim.kernel.opens) {
    // Generic read and write access, shared for both, and OPEN_EXISTING. The length 12 is the
    // 32-bit SECURITY_ATTRIBUTES, three fields of 4 bytes, and -1 counts as true because it is not
    // zero.
    EXPECT_EQ(o.access, 0xC0000000u);
    EXPECT_EQ(o.share, 3u);
    EXPECT_EQ(o.disposition, 3u);
    ASSERT_TRUE(o.security.has_value());
    EXPECT_EQ(o.security->nLength, 12u);
    EXPECT_EQ(o.security->lpSecurityDescriptor, 0u);
    EXPECT_EQ(o.security->bInheritHandle, -1);
  }
  // Only the read handle is overlapped; the write handle is the one the ids were queried through,
  // kept open.
  EXPECT_EQ(sim.kernel.opens[1].flags, 0u);
  EXPECT_EQ(sim.kernel.opens[2].flags, kFileFlagOverlapped);
  EXPECT_EQ(P::WriteHandle(*receiver), sim.kernel.opens[1].result);
  EXPECT_EQ(P::ReadHandle(*receiver), sim.kernel.opens[2].result);
  // The enumeration stopped at the match; the read open came after the list was destroyed.
  EXPECT_EQ(sim.Count("SetupDiEnumDeviceInterfaces"), 2u);
  std::vector<ptrdiff_t> openAt;
  for (size_t i = 0; i < sim.calls.size(); ++i) {
    if (sim.calls[i].name == "CreateFileA") openAt.push_back(static_cast<ptrdiff_t>(i));
  }
  const ptrdiff_t destroyAt = sim.IndexOf("SetupDiDestroyDeviceInfoList");
  EXPECT_GT(destroyAt, openAt[1]);
  EXPECT_LT(destroyAt, openAt[2]);
  // 28 is the size of the 32-bit SP_DEVICE_INTERFACE_DATA: 4 + 16 + 4 + 4 bytes.
  for (const auto& e : sim.CallsNamed("SetupDiEnumDeviceInterfaces")) EXPECT_NE(e.args.find(", 28"), std::string::npos);
  EXPECT_EQ(sim.kernel.HandlesOf(kSecondReceiverPath).size(), 0u);
}

TEST_F(OpenDeviceTest, AWrongVendorOrProductIsOpenedQueriedAndClosed) {
  struct Case {
    uint16_t vendor;
    uint16_t product;
  };
  // Right vendor with wrong product, wrong vendor with right product, and the two swapped: both
  // ids must match, each in its own field.
  for (const Case& c : {Case{0x10C4, 0x8254}, Case{0x10C5, 0x8253}, Case{0x8253, 0x10C4}}) {
    SCOPED_TRACE(std::to_string(c.vendor) + ":" + std::to_string(c.product));
    sim::SimOs caseSim;
    ScopedOs use(caseSim);
    caseSim.kernel.AddInterface({.path = kOtherPath, .vendorId = c.vendor, .productId = c.product});
    auto r = ReadThread::Create();
    bool notFound = false;
    r->ConnectReadMess(
        [&](const Text& mess, int16_t, const ButtonEvent*) { notFound = mess == u" Device not found.\r\n"; });
    P::OpenDevice(*r);
    const Handle h = caseSim.kernel.opens.at(0).result;
    // Keeps the three calls that touch the candidate, each cut to its first argument, so path and
    // handle value can be compared in order.
    std::vector<std::string> names;
    for (const auto& call : caseSim.calls) {
      if (call.name == "CreateFileA" || call.name == "HidD_GetAttributes" || call.name == "CloseHandle") {
        names.push_back(call.name + " " + call.args.substr(0, call.args.find(',')));
      }
    }
    const std::string hs = std::to_string(h);
    EXPECT_EQ(names, (std::vector<std::string>{"CreateFileA " + std::string(kOtherPath), "HidD_GetAttributes " + hs,
                                               "CloseHandle " + hs}));
    EXPECT_TRUE(notFound);
    EXPECT_EQ(P::WriteHandle(*r), 0);  // the rejected candidate's value is not kept
    // The candidate's handle is already closed. Had its value been kept, stopping could use it
    // again, which closedHandleUses would show.
    r->StopRead();
    EXPECT_TRUE(caseSim.closedHandleUses.empty());
    // The handler refers to notFound, which is destroyed before r, so it must be disconnected
    // while both exist.
    r->DisconnectReadMess();
  }
}

TEST_F(OpenDeviceTest, CandidatesWhoseDetailOrOpenFailsAreRejectedAndTheSearchGoesOn) {
  struct Case {
    const char* name;
    sim::HidInterface bad;
    bool opened;  // the bad candidate got a CreateFileA
  };
  // A bad size is rejected before any open; 4 bytes hold only the structure's size field and no
  // path. A failed detail call still leads to an open, which yields the invalid handle.
  const Case cases[] = {
      {"size query gives 0", {.path = kOtherPath, .reportedRequiredSize = 0u}, false},
      {"size query gives 4", {.path = kOtherPath, .reportedRequiredSize = 4u}, false},
      {"size query gives an absurd size", {.path = kOtherPath, .reportedRequiredSize = 0xFFFFFFFFu}, false},
      {"size query leaves the size unset", {.path = kOtherPath, .sizeQueryLeavesSizeUnset = true}, false},
      {"detail call fails", {.path = kOtherPath, .detailFails = true}, true},
      {"open fails", {.path = kOtherPath, .openFails = true}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimOs caseSim;
    ScopedOs use(caseSim);
    sim::HidInterface bad = c.bad;
    bad.vendorId = 0x10C4;  // would match, had it been read
    bad.productId = 0x8253;
    caseSim.kernel.AddInterface(bad);
    caseSim.kernel.AddInterface({.path = kReceiverPath});
    auto r = ReadThread::Create();
    P::OpenDevice(*r);
    // The good receiver accounts for two opens, write and read; a bad candidate that reached
    // CreateFileA adds a third in front.
    const size_t expectedOpens = c.opened ? 3 : 2;
    ASSERT_EQ(caseSim.kernel.opens.size(), expectedOpens);
    if (c.opened) {
      EXPECT_EQ(caseSim.kernel.opens[0].result, kInvalidHandle);
    }
    EXPECT_EQ(caseSim.kernel.opens[expectedOpens - 2].path, kReceiverPath);
    EXPECT_EQ(caseSim.kernel.opens[expectedOpens - 1].path, kReceiverPath);
    EXPECT_EQ(P::ReadHandle(*r), caseSim.kernel.opens.back().result);
    // Just the receiver's two handles remain, so the failed candidate left nothing open.
    EXPECT_EQ(caseSim.OpenHandleCount(), 2u);
    r->StopRead();
  }
}

}  // namespace
}  // namespace irdesk
