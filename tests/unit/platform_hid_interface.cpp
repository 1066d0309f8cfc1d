// The names and arrival records that every backend gives HID interfaces, in Windows' form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/common/hid_interface.h"

namespace irdesk {
namespace {

// Checks the device name and the arrival record built from it, byte for byte, against the layout
// Windows uses. The name goes into the record unchanged, so the second test builds one first and
// then reads the record back field by field.
TEST(HidInterfaceNameTest, HasTheWindowsFormThatTheArrivalTestLooksFor) {
  std::string name = HidInterfaceName(0x10C4, 0x8253, "hidraw3");
  EXPECT_EQ(name, "\\\\?\\HID#Vid_10c4&Pid_8253#hidraw3#{4d1e55b2-f16f-11cf-88cb-001111000030}");
  EXPECT_EQ(name.rfind("\\\\?\\HID#Vid_10c4&Pid_8253", 0), 0u);
  EXPECT_EQ(HidInterfaceName(0x046D, 0x00AB, "x").substr(0, 25), "\\\\?\\HID#Vid_046d&Pid_00ab");
}

TEST(HidArrivalRecordTest, HasTheLayoutOfDevBroadcastDeviceInterface) {
  const std::string name = HidInterfaceName(kReceiverVendorId, kReceiverProductId, "hidraw0");
  const std::vector<uint8_t> record = HidArrivalRecord(name);
  // Three 4-byte fields and the 16-byte class GUID make 28 bytes; the name and its terminating
  // zero follow.
  ASSERT_EQ(record.size(), 28 + name.size() + 1);
  uint32_t size = 0, type = 0, reserved = 1;
  std::memcpy(&size, record.data(), 4);
  std::memcpy(&type, record.data() + 4, 4);
  std::memcpy(&reserved, record.data() + 8, 4);
  EXPECT_EQ(size, record.size());
  EXPECT_EQ(type, 5u);  // DBT_DEVTYP_DEVICEINTERFACE
  EXPECT_EQ(reserved, 0u);
  // The GUID's first three fields are stored little-endian, so 4d1e55b2 reads B2 55 1E 4D.
  EXPECT_EQ(std::memcmp(record.data() + 12, "\xB2\x55\x1E\x4D\x6F\xF1\xCF\x11\x88\xCB\x00\x11\x11\x00\x00\x30", 16), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data() + 28)), name);
}

}  // namespace
}  // namespace irdesk
