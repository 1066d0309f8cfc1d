// Batches of reads of the settings file on Windows: the key reads of a batch answer from one
// listing of the section, taken by the batch's first read, while a change that another writer
// makes between two batches is seen by the next one.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/win32/profile_files.h"

namespace irdesk {
namespace {

class ProfileBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    folder_ = std::string(temp) + "irdesk-batches-" + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  }
  void TearDown() override {
    for (const std::string& file : files_) DeleteFileA(file.c_str());
    RemoveDirectoryA(folder_.c_str());
  }

  // Written by this test as another program would: not through the private-profile calls.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = folder_ + "\\" + name;
    if (files_.empty() || files_.back() != path) files_.push_back(path);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }

  static std::string Read(win32::Win32ProfileFiles& files, const char* section, const std::string& key,
                          const std::string& path) {
    char buffer[64] = {};
    const uint32_t copied =
        files.GetPrivateProfileStringA(section, key.c_str(), "none", buffer, sizeof buffer, path.c_str());
    return std::string(buffer, copied);
  }

  std::string folder_;
  std::vector<std::string> files_;
};

// Many key reads of a file just written make one call of kernel32 in a batch, and give what
// each call alone gives; a write in the batch is seen by the reads after it.
TEST_F(ProfileBatchTest, ManyReadsOfAJustWrittenFileMakeOneKernelRead) {
  constexpr int kKeys = 2000;
  std::string text = "[Settings]\r\nLeft=1\r\n[Codes]\r\n";
  for (int i = 0; i < kKeys; ++i) text += std::to_string(i) + "=v" + std::to_string(i) + "\r\n";
  const std::string path = Write("many.ini", text);
  win32::Win32ProfileFiles files;
  files.BeginReadBatch();
  files.BeginReadBatch();  // a nested pair is part of the same batch
  for (int i = 0; i < kKeys; ++i) {
    // The value built piece by piece: g++ 12's optimised build takes "v" + to_string for an overlapping copy.
    std::string value = "v";
    value += std::to_string(i);
    ASSERT_EQ(Read(files, "Codes", std::to_string(i), path), value);
  }
  files.EndReadBatch();
  EXPECT_EQ(Read(files, "Codes", "missing", path), "none");
  EXPECT_EQ(files.KernelReads(), 1u);

  ASSERT_NE(files.WritePrivateProfileStringA("Codes", "7", "seven", path.c_str()), 0);
  EXPECT_EQ(Read(files, "Codes", "7", path), "seven");
  files.EndReadBatch();
  EXPECT_EQ(Read(files, "Codes", "7", path), "seven");
}

// Another writer's change between two batches, at once and to the same size, is seen by the
// next batch.
TEST_F(ProfileBatchTest, AChangeBetweenTwoBatchesIsSeenByTheNext) {
  const std::string path = Write("changed.ini", "[Settings]\r\nLeft=1\r\n");
  win32::Win32ProfileFiles files;
  files.BeginReadBatch();
  EXPECT_EQ(Read(files, "Settings", "Left", path), "1");
  EXPECT_EQ(Read(files, "Settings", "Left", path), "1");
  files.EndReadBatch();
  Write("changed.ini", "[Settings]\r\nLeft=2\r\n");
  files.BeginReadBatch();
  EXPECT_EQ(Read(files, "Settings", "Left", path), "2");
  files.EndReadBatch();
}

}  // namespace
}  // namespace irdesk
