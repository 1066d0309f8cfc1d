// The irsim script: one command a line, turned into the steps that the player runs.
//
//   report HH HH ...   one input report: id, length byte, payload (1 to 64 hex bytes, zero-padded)
//   press BITS         one button press (23 reports, see reports.h)
//   repeat             one repeat signal
//   text STRING        terminal data: the bytes of STRING, the rest of the line after one blank
//                      taken as it stands ('#' included); split into reports of 62 bytes
//   wait MS            a pause of MS milliseconds
//   unplug / plug      the receiver disappears / appears again
//
// '#' starts a comment (except inside a text string); blank lines are ignored; a CR before the line
// end is dropped. Commands are lower case. Input can only be sent while the receiver is plugged in,
// and unplug and plug must alternate, so a script that breaks these rules is refused before it runs.
// Header-only so that unit tests can include it without linking irsim.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/irsim/reports.h"

namespace irdesk::irsim {

enum class StepKind { kSend, kWait, kUnplug, kPlug };

struct Step {
  StepKind kind = StepKind::kSend;
  int line = 0;         // script line it comes from, counting from 1
  Report report{};      // kSend
  uint32_t waitMs = 0;  // kWait
};

struct ParsedScript {
  std::vector<Step> steps;
  int errorLine = 0;  // 0 when the script is good
  std::string error;  // why line errorLine was refused
};

constexpr uint32_t kMaxWaitMs = 2147483647u;

namespace script_detail {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

inline std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// word in single quotes, for error texts. Built by appending: g++ 12 at -O3 reports a false
// -Wrestrict for a short literal joined in front of a temporary string.
inline std::string Quoted(std::string_view word) {
  std::string quoted(1, '\'');
  quoted.append(word).push_back('\'');
  return quoted;
}

inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One line's steps appended to `steps`; an error text when the line is refused.
inline std::string ParseLine(std::string_view line, int lineNumber, bool& plugged, std::vector<Step>& steps) {
  size_t start = 0;
  while (start < line.size() && IsBlank(line[start])) ++start;
  line.remove_prefix(start);
  size_t wordEnd = 0;
  while (wordEnd < line.size() && !IsBlank(line[wordEnd]) && line[wordEnd] != '#') ++wordEnd;
  std::string_view command = line.substr(0, wordEnd);
  if (command.empty()) return {};  // blank or comment line

  auto send = [&](const Report& report) {
    Step step;
    step.kind = StepKind::kSend;
    step.line = lineNumber;
    step.report = report;
    steps.push_back(step);
  };
  bool sends = command == "report" || command == "press" || command == "repeat" || command == "text";
  if (sends && !plugged) return "cannot send input while the receiver is unplugged";

  if (command == "text") {
    // The string is everything after the one blank that ends the command word.
    if (wordEnd >= line.size() || !IsBlank(line[wordEnd]) || wordEnd + 1 == line.size()) {
      return "text needs a string";
    }
    for (const Report& report : TextReports(line.substr(wordEnd + 1))) send(report);
    return {};
  }

  std::string_view rest = line.substr(wordEnd);
  rest = rest.substr(0, rest.find('#'));
  std::vector<std::string_view> args = Words(rest);
  auto noArgs = [&]() -> std::string {
    return args.empty() ? std::string() : std::string(command) + " takes no argument";
  };

  if (command == "report") {
    if (args.empty()) return "report needs 1 to 64 hex bytes";
    if (args.size() > size_t{kReportSize}) {
      return "report has " + std::to_string(args.size()) + " bytes, more than 64";
    }
    Report report{};
    for (size_t i = 0; i < args.size(); ++i) {
      std::string_view word = args[i];
      int high = word.size() == 2 ? HexDigit(word[0]) : 0;
      int low = word.empty() || word.size() > 2 ? -1 : HexDigit(word.back());
      if (high < 0 || low < 0) return Quoted(word) + " is not a hex byte";
      report[i] = static_cast<uint8_t>(high * 16 + low);
    }
    send(report);
  } else if (command == "press") {
    if (args.size() != 1) return "press needs one code";
    std::string error = PressCodeError(args[0]);
    if (!error.empty()) return error;
    for (const Report& report : PressReports(args[0])) send(report);
  } else if (command == "repeat") {
    if (std::string error = noArgs(); !error.empty()) return error;
    send(RepeatReport());
  } else if (command == "wait") {
    if (args.size() != 1) return "wait needs a time in milliseconds";
    uint64_t ms = 0;
    for (char c : args[0]) {
      if (c < '0' || c > '9') return Quoted(args[0]) + " is not a time in milliseconds";
      ms = ms * 10 + static_cast<uint64_t>(c - '0');
      if (ms > kMaxWaitMs) return "wait of " + std::string(args[0]) + " ms is too long";
    }
    Step step;
    step.kind = StepKind::kWait;
    step.line = lineNumber;
    step.waitMs = static_cast<uint32_t>(ms);
    steps.push_back(step);
  } else if (command == "unplug" || command == "plug") {
    if (std::string error = noArgs(); !error.empty()) return error;
    bool unplug = command == "unplug";
    if (unplug != plugged) return unplug ? "already unplugged" : "plug without an unplug before it";
    plugged = !unplug;
    Step step;
    step.kind = unplug ? StepKind::kUnplug : StepKind::kPlug;
    step.line = lineNumber;
    steps.push_back(step);
  } else {
    return "unknown command " + Quoted(command);
  }
  return {};
}

}  // namespace script_detail

// The steps of a whole script, or the first refused line (errorLine, error) and no steps.
inline ParsedScript ParseScript(std::string_view text) {
  ParsedScript parsed;
  bool plugged = true;
  int lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string error = script_detail::ParseLine(line, lineNumber, plugged, parsed.steps);
    if (!error.empty()) {
      parsed.steps.clear();
      parsed.errorLine = lineNumber;
      parsed.error = error;
      break;
    }
  }
  return parsed;
}

}  // namespace irdesk::irsim
