// The input reports that irsim sends, built the way the receiver lays them out, and the text form of
// the output reports it prints. Header-only so that unit tests can include it without linking irsim.
//
// Input report: byte 0 report id (irsim sends 0, as for a device without numbered reports; the
// program does not look at it), byte 1 payload length n, bytes 2..n+1 payload, the rest 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/irsim_protocol.h"

namespace irdesk::irsim {

using Report = std::array<uint8_t, kReportSize>;

constexpr int kMaxPayload = kReportSize - 2;  // 62
constexpr uint8_t kInputReportId = 0;

// The decoder looks a code up once its report counter (1 for the report holding the reset symbol)
// has reached 23, and every further report before the next reset makes it look up again (and
// disarms repeats). So a press is exactly 23 reports: the reset report, the continuation reports of
// a long code, then empty reports until the 23rd. The 23rd report is the first that the lookup sees.
constexpr int kPressReports = 23;
// The longest code whose last symbol still arrives by the 23rd report: 61 symbols after the reset
// byte, then 22 continuation reports of 62.
constexpr size_t kMaxPressSymbols = (kMaxPayload - 1) + (kPressReports - 1) * size_t{kMaxPayload};

// A report with the given id, length byte and bytes 2.. from `tail` (at most 62 bytes taken);
// the rest of the 64 bytes is 0.
inline Report MakeReport(uint8_t id, uint8_t length, std::basic_string_view<uint8_t> tail) {
  Report report{};
  report[0] = id;
  report[1] = length;
  for (size_t i = 0; i < tail.size() && i < size_t{kMaxPayload}; ++i) report[2 + i] = tail[i];
  return report;
}

// A report whose length byte is the payload's size; the payload must hold at most 62 bytes
// (bytes beyond are dropped, the length byte still counts only the ones kept).
inline Report PayloadReport(std::basic_string_view<uint8_t> payload) {
  if (payload.size() > size_t{kMaxPayload}) payload = payload.substr(0, kMaxPayload);
  return MakeReport(kInputReportId, static_cast<uint8_t>(payload.size()), payload);
}

// Why `bits` cannot be pressed, or an empty text when it can: a press code is 1 to
// kMaxPressSymbols symbols, each a digit 0..8 (the symbols the decoder can produce).
inline std::string PressCodeError(std::string_view bits) {
  if (bits.empty()) return "press needs a code";
  if (bits.size() > kMaxPressSymbols) {
    return "code of " + std::to_string(bits.size()) + " symbols is longer than " + std::to_string(kMaxPressSymbols) +
           ", the most that 23 reports carry";
  }
  for (char c : bits) {
    if (c < '0' || c > '8') return std::string("symbol '") + c + "' is not a digit 0 to 8";
  }
  return {};
}

// The 23 reports of one button press: the reset byte 0 and one byte s+1 per symbol s, 62 payload
// bytes a report, then reports with length 0 up to the 23rd. Returns no reports when
// PressCodeError(bits) is not empty.
inline std::vector<Report> PressReports(std::string_view bits) {
  if (!PressCodeError(bits).empty()) return {};
  std::basic_string<uint8_t> payload(1, 0);  // the reset symbol
  for (char c : bits) payload.push_back(static_cast<uint8_t>(c - '0' + 1));
  std::vector<Report> reports;
  std::basic_string_view<uint8_t> rest(payload);
  while (!rest.empty()) {
    reports.push_back(PayloadReport(rest.substr(0, kMaxPayload)));
    rest.remove_prefix(rest.size() < size_t{kMaxPayload} ? rest.size() : size_t{kMaxPayload});
  }
  while (reports.size() < size_t{kPressReports}) reports.push_back(PayloadReport({}));
  return reports;
}

// A repeat signal: the reset symbol followed by symbol "1", as a held button sends it.
inline Report RepeatReport() {
  static constexpr uint8_t kPayload[] = {0, 2};
  return PayloadReport({kPayload, sizeof kPayload});
}

// Terminal data: the bytes of `text` in reports of up to 62 bytes each, in order, so that the
// program's log shows the whole text. Returns no reports for an empty text.
inline std::vector<Report> TextReports(std::string_view text) {
  std::vector<Report> reports;
  for (size_t at = 0; at < text.size(); at += kMaxPayload) {
    std::string_view part = text.substr(at, kMaxPayload);
    reports.push_back(PayloadReport({reinterpret_cast<const uint8_t*>(part.data()), part.size()}));
  }
  return reports;
}

// The line irsim prints for a received output report: "out" and each byte as two upper-case hex
// digits, separated by blanks, without a line end.
inline std::string OutLine(const uint8_t* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string line = "out";
  for (size_t i = 0; i < size; ++i) {
    line += ' ';
    line += kDigits[bytes[i] >> 4];
    line += kDigits[bytes[i] & 0x0F];
  }
  return line;
}

}  // namespace irdesk::irsim
