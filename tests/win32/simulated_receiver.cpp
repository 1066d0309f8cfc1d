// The simulated receiver on the real backend: with IRDESK_SIMULATOR naming it, irsim's pipe (here
// served by the test, as irsim serves it) is listed after the real HID interfaces, answers as the
// receiver, gets the role byte first, and carries one 64-byte report per message each way.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/irsim_protocol.h"
#include "tests/support/hid_listing.h"
#include "tests/support/test_host.h"
#include "win32/pipe_fixture.h"

namespace irdesk {
namespace {

using win32test::PipeServer;
using win32test::Report;

std::string UserName() {
  char user[257];
  DWORD length = sizeof user;
  return GetUserNameA(user, &length) ? user : "";
}

// The HID interfaces' paths in enumeration order, found the way the receiver finds them.
std::vector<std::string> ListHidPaths(OsServices& os) {
  std::string broken;
  std::vector<std::string> paths = test_support::ListHidInterfacePaths(os, &broken);
  EXPECT_EQ(broken, "");
  return paths;
}

class SimulatedReceiverTest : public ::testing::Test {
 protected:
  std::unique_ptr<OsServices> os_ = CreateNativeOs();
  std::string name_ = win32test::UniqueName("sim");
  std::string path_ = "\\\\.\\pipe\\irdesk-" + UserName() + "-" + name_;
};

TEST_F(SimulatedReceiverTest, ListedLastOnlyWhenNamedAndServed) {
  std::vector<std::string> real = ListHidPaths(*os_);

  struct {
    const char* what;
    bool named;
    bool served;
  } rows[] = {{"variable unset", false, true}, {"nothing served", true, false}, {"named and served", true, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    test_support::ScopedEnvironment simulator(irsim::kEnvironmentVariable,
                                              row.named ? std::optional<std::string>(name_) : std::nullopt);
    std::optional<PipeServer> server;
    if (row.served) server.emplace(path_);
    std::vector<std::string> expected = real;
    if (row.named && row.served) expected.push_back(path_);
    EXPECT_EQ(ListHidPaths(*os_), expected);
  }
}

TEST_F(SimulatedReceiverTest, ConnectionsSendTheirRoleThenCarryOneReportPerMessage) {
  test_support::ScopedEnvironment simulator(irsim::kEnvironmentVariable, name_);
  PipeServer server(path_, 2);
  ASSERT_TRUE(server.ok());
  SecurityAttributes security{12, 0, -1};

  Handle writeHandle = os_->kernel.CreateFileA(path_.c_str(), kGenericRead | kGenericWrite,
                                               kFileShareRead | kFileShareWrite, &security, kOpenExisting, 0);
  ASSERT_NE(writeHandle, kInvalidHandle) << GetLastError();
  ASSERT_TRUE(server.Accept(0));
  EXPECT_EQ(server.Read(0), std::vector<uint8_t>{irsim::kRoleWrite});
  HiddAttributes attributes;
  attributes.Size = 12;
  ASSERT_NE(os_->kernel.HidD_GetAttributes(writeHandle, &attributes), 0);
  EXPECT_EQ(attributes.VendorID, 0x10C4);
  EXPECT_EQ(attributes.ProductID, 0x8253);

  Handle readHandle =
      os_->kernel.CreateFileA(path_.c_str(), kGenericRead | kGenericWrite, kFileShareRead | kFileShareWrite, &security,
                              kOpenExisting, kFileFlagOverlapped);
  ASSERT_NE(readHandle, kInvalidHandle) << GetLastError();
  ASSERT_TRUE(server.Accept(1));
  EXPECT_EQ(server.Read(1), std::vector<uint8_t>{irsim::kRoleRead});

  // Two input reports queued: each read takes exactly one.
  ASSERT_TRUE(server.Write(1, Report(1)));
  ASSERT_TRUE(server.Write(1, Report(2)));
  Handle event = os_->kernel.CreateEventA(false, false, nullptr);
  for (uint8_t first : {1, 2}) {
    std::vector<uint8_t> buffer(191, 0);
    Overlapped overlapped;
    overlapped.hEvent = event;
    uint32_t bytesRead = 0;
    os_->kernel.ReadFile(readHandle, buffer.data(), 64, &bytesRead, &overlapped);
    ASSERT_EQ(os_->kernel.MsgWaitForMultipleObjects(1, &event, false, 2000, kReadWaitWakeMask), kWaitObject0);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 64), Report(first));
    EXPECT_EQ(buffer[64], 0);
  }

  // An output report on the write connection arrives whole.
  std::vector<uint8_t> output = Report(0x30);
  uint32_t written = 0;
  EXPECT_NE(os_->kernel.WriteFile(writeHandle, output.data(), 64, &written), 0);
  EXPECT_EQ(written, 64u);
  EXPECT_EQ(server.Read(0), output);

  // Closed, the value is no longer the receiver's: it may belong to the next object.
  EXPECT_NE(os_->kernel.CloseHandle(writeHandle), 0);
  EXPECT_EQ(os_->kernel.HidD_GetAttributes(writeHandle, &attributes), 0);
  EXPECT_NE(os_->kernel.CloseHandle(readHandle), 0);
  EXPECT_NE(os_->kernel.CloseHandle(event), 0);
}

TEST_F(SimulatedReceiverTest, WithoutTheVariableThePipeIsAnOrdinaryFile) {
  PipeServer server(path_);
  ASSERT_TRUE(server.ok());
  Handle handle = os_->kernel.CreateFileA(path_.c_str(), kGenericRead | kGenericWrite, 0, nullptr, kOpenExisting, 0);
  ASSERT_NE(handle, kInvalidHandle);
  ASSERT_TRUE(server.Accept(0));
  HiddAttributes attributes;
  attributes.Size = 12;
  EXPECT_EQ(os_->kernel.HidD_GetAttributes(handle, &attributes), 0) << "no receiver without IRDESK_SIMULATOR";
  std::vector<uint8_t> output = Report(9);
  uint32_t written = 0;
  EXPECT_NE(os_->kernel.WriteFile(handle, output.data(), 64, &written), 0);
  EXPECT_EQ(server.Read(0), output) << "no role byte either";
  os_->kernel.CloseHandle(handle);
}

}  // namespace
}  // namespace irdesk
