// What a client of the remote-control server may send, cut anywhere: the line splitter and the
// command replies must neither crash nor give a reply that leaves the protocol (every reply is
// whole packets of text lines).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "server/lirc_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<irdesk::ListedButton> buttons = {{0xBB58DE, "Up"}, {0x2ED637, "Mute"}};
  static const std::string remote = "irdesk";
  irdesk::CommandInput input;
  // Its storage is kept from input to input; the lines go within each input's run (libFuzzer takes
  // a run that ends holding more allocations than it began with for a leak, and runs it again).
  static std::vector<std::string> lines;
  // The first byte picks where the input is cut in two, as two reads would bring it.
  const size_t cut = size > 0 ? data[0] % (size + 1) : 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!input.Feed(bytes.substr(0, cut), lines) || !input.Feed(bytes.substr(cut), lines)) lines.clear();
  for (const std::string& line : lines) {
    if (line.size() > irdesk::kMaxCommandLine) std::abort();
    const std::string reply = irdesk::AnswerCommand(line, remote, buttons);
    if (reply.empty()) continue;
    if (reply.rfind("BEGIN\n", 0) != 0 || reply.size() < 4 || reply.compare(reply.size() - 4, 4, "END\n") != 0)
      std::abort();
    for (char c : reply) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 && c != '\n' && c != '\t') std::abort();  // no control byte of the client's gets through
    }
  }
  lines.clear();
  return 0;
}
