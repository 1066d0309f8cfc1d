// The symbol decoder and the matcher on arbitrary sequences of input reports, timer ticks and
// receiver restarts, with a small code table and a receiver of the lines that sometimes fails.
// Besides the sanitizers' checks (the read buffer is a heap block of exactly the receiver's 191
// bytes), it checks what must hold after every step: at most one line per match, lines of the
// three known forms, the repeat state and counters within their ranges, and the current code
// within its bound.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/settings_os.h"
#include "platform/common/cp1252.h"
#include "recognition/matcher.h"
#include "recognition/symbol_decoder.h"

namespace irdesk {
namespace {

constexpr size_t kReadBufferSize = 191;
// The raises of one input that may fail: the first eight, in every pattern the input sets. A
// failure is shown and the step goes on as after a success, leaving the state as a success does,
// so later failures reach nothing new; and under the sanitizers each throw costs more than the rest
// of a report's processing (32 raises that could fail made the runs a third slower).
constexpr unsigned kFailingRaises = 8;

// Entries: the default code, a name beginning with "1", an empty name, equal Bits, an entry
// without ";", an empty Bits, and short codes the fuzzer finds easily.
constexpr char kSettings[] =
    "[Codes]\r\n"
    "0=000101110110101100011011110;Up\r\n"
    "1=0101;10\r\n"
    "2=0202;\r\n"
    "3=0101;Shadowed\r\n"
    "4=0303\r\n"
    "5=;x\r\n"
    "6=00;Left;Right\r\n"
    "7=012345678;Off\r\n";

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

// Built once: the table as loaded, and the state and read buffer that each input starts from a
// copy of the table in (an assignment that keeps their storage).
struct Harness {
  fuzz::SettingsOs os;
  RecognitionState table;
  RecognitionState state;
  std::unique_ptr<uint8_t[]> buffer = std::make_unique<uint8_t[]>(kReadBufferSize);
  Cp1252Codec codec;
  std::vector<Text> names;  // of the table's entries, for the check of every line

  Harness() {
    os.profiles.SetContents(kSettings);
    table.CodeMax = 7;
    LoadCodeTable(table);
    for (size_t i = 0; i < table.CodeTable.size(); ++i) names.emplace_back(table.CodeTable.Name(i));
  }
};

// Whether name is the name of an entry of the table the harness loaded.
bool IsName(const Harness& harness, std::u16string_view name) {
  for (const Text& known : harness.names) {
    if (known == name) return true;
  }
  return false;
}

}  // namespace
}  // namespace irdesk

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace irdesk;
  static Harness harness;
  RecognitionState& state = harness.state;
  state = harness.table;
  uint8_t* const buffer = harness.buffer.get();
  std::memset(buffer, 0, kReadBufferSize);
  size_t written = 2;  // the end of the payload the last report wrote into buffer
  int16_t repeatCount = 0;
  uint8_t failPattern = 0;  // bit i set: the i-th raise (mod 8) fails, among the first kFailingRaises
  unsigned raises = 0;

  // Made once per input, not per report.
  int calls = 0;
  int lines = 0;
  const RaiseMessage raise = [&](const Text& mess, const ButtonEvent*) {
    ++lines;
    const std::u16string_view line(mess);
    Check(line.ends_with(u"\r\n"), "line ends with CR LF");
    const bool notMatch = line.starts_with(u"not match '");
    if (!notMatch) {
      const size_t colon = line.find(u':');
      Check(colon != std::u16string_view::npos, "button or repeat line holds a colon");
      Check(IsName(harness, line.substr(0, colon)) || colon == 0, "line names a button");
    } else {
      Check(state.ShowNotMatchingFlag != 0, "not-match line only when configured");
    }
    const unsigned raise = raises++;
    if (raise < kFailingRaises && (failPattern >> (raise % 8) & 1)) throw std::runtime_error("the receiver failed");
  };
  const ShowFailure showFailure = [](const Text&) {};
  const std::function<void()> match = [&] {
    ++calls;
    lines = 0;
    MatchCode(state, repeatCount, raise, harness.codec, showFailure);
    Check(lines <= 1, "at most one line per match");
  };

  size_t at = 0;
  auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  if (size > 0) state.ShowNotMatchingFlag = static_cast<int16_t>(next() & 1);

  while (at < size) {
    const uint8_t op = next();
    switch (op % 8) {
      case 0:  // a timer tick
        TickStep(state);
        break;
      case 1:  // a new receiver object
        repeatCount = 0;
        break;
      case 2:  // which raises fail from now on
        failPattern = next();
        break;
      case 3:  // a receiver that has counted many repeats, a long time without a reset
        repeatCount = static_cast<int16_t>(32760 + next() % 8);
        state.ReportCounter = static_cast<int16_t>(32760 + next() % 8);
        break;
      default: {  // an input report: count byte and up to 62 payload bytes, the read buffer as the loop leaves it
        // The loop clears bytes 0 to 189 before each read; bytes 0 and 2 on are zero but where a
        // report wrote them, so clearing what the last one wrote beyond this one's is the same.
        buffer[1] = next();
        // The payload in one copy: a byte at a time, the harness's own checks of each cost more
        // than the decoder's work on it.
        const size_t payload = std::min<size_t>(op % 63, size - at);
        std::memcpy(buffer + 2, data + at, payload);
        at += payload;
        if (written > 2 + payload) std::memset(buffer + 2 + payload, 0, written - 2 - payload);
        written = 2 + payload;
        if (op & 0x80) buffer[kReadBufferSize - 1] = next();  // byte 190 is never cleared by the loop

        calls = 0;
        ProcessCodeReport(buffer, kReadBufferSize, state, match);
        Check(calls <= 1, "at most one match per report");
        Check(state.ReportCounter >= 1, "report counter counts the report");
        break;
      }
    }
    Check(state.RepeatArmed == 0 || state.RepeatArmed == -1, "RepeatArmed is a flag");
    Check(state.IdleTicks >= 0 && state.IdleTicks <= 6000, "IdleTicks bounded");
    Check(repeatCount >= 0, "RepeatCount never wraps");
    Check(state.CurrentCode.size() <= kMaxCurrentCode, "the current code is bounded");
  }
  harness.os.NothingElseReached();
  return 0;
}
