// Test access to ReadThread's private members and operations, and a fixture that runs receivers
// on the sim backend.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/program_state.h"
#include "platform/sim/sim_os.h"
#include "receiver/read_thread.h"
#include "recognition/recognition_state.h"

namespace irdesk {

struct ReadThreadProbe {
  static int16_t StopFlag(const ReadThread& r) { return r.StopFlag; }
  static Handle ReadEvent(const ReadThread& r) { return r.ReadEvent; }
  static int32_t LastResult(const ReadThread& r) { return r.LastResult; }
  static Handle WriteHandle(const ReadThread& r) { return r.WriteHandle; }
  static Handle ReadHandle(const ReadThread& r) { return r.ReadHandle; }
  static const uint8_t (&ReadBuffer(const ReadThread& r))[ReadThread::kReadBufferSize] { return r.ReadBuffer; }

  static std::vector<uint8_t> HexToBytes(const Text& text) { return ReadThread::HexToBytes(text); }
  static Text ToHex8(int32_t value) { return ReadThread::ToHex8(value); }
  static void SetBaud(ReadThread& r, int32_t baud) { r.SetBaud(baud); }
  // Drops the byte count, so true alone does not prove a report: a read ended by an unplug also
  // returns true, with 0 bytes.
  static bool ReadReport(ReadThread& r) {
    uint32_t received = 0;
    return r.ReadReport(r.ReadBuffer, received);
  }
  static bool ReadReport(ReadThread& r, uint32_t& received) { return r.ReadReport(r.ReadBuffer, received); }
  static void OpenDevice(ReadThread& r) { r.OpenDevice(); }
};

namespace test_support {

inline constexpr char kReceiverPathLowerCase[] =
    "\\\\?\\hid#vid_10c4&pid_8253#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// The sim installed, a clean recognition state, and one receiver whose messages are collected.
class ReceiverTest : public ::testing::Test {
 protected:
  ReceiverTest() { ResetProgramState(); }

  std::shared_ptr<ReadThread> NewReceiver() {
    auto r = ReadThread::Create();
    r->ConnectReadMess([this](const Text& mess, int16_t id, const ButtonEvent*) { messages.push_back({mess, id}); });
    return r;
  }
  size_t AddReceiver(std::vector<sim::Report> reports = {}) {
    return sim.kernel.AddInterface({.path = kReceiverPathLowerCase, .reportsOnOpen = std::move(reports)});
  }
  std::vector<Text> Texts() const {
    std::vector<Text> out;
    for (const auto& m : messages) out.push_back(m.first);
    return out;
  }

  // Member order matters: the receiver is destroyed first, while the sim is still installed and
  // messages can still take its Class_Terminate.
  sim::SimOs sim;
  ScopedOs installed{sim};
  std::vector<std::pair<Text, int16_t>> messages;
  std::shared_ptr<ReadThread> receiver = NewReceiver();
};

}  // namespace test_support
}  // namespace irdesk
