#include "app/learn_flow.h"

#include <algorithm>
#include <string>

#include "actions/button_actions.h"
#include "recognition/recognition_state.h"
#include "settings/code_entry.h"
#include "settings/ini.h"
#include "settings/number_scan.h"

namespace irdesk {
namespace {

// ": the reason" of a failed write of file, as far as the system can tell.
Text WhyNotWritten(const Text& file) {
  const Text reason = WriteProblemText(Os().folders.WriteProblemOf(file));
  return u": " + (reason.empty() ? Text(u"the system refused the write") : reason);
}

constexpr char16_t kLineEnd[] = u"\r\n";

Text Quoted(const Text& name) { return u"\"" + name + u"\""; }

void Log(const Text& line) { LogMessage(line + kLineEnd); }

}  // namespace

// The capture holds a callback to this object, so it must stop first. Nothing is logged or
// reported here.
LearnFlow::~LearnFlow() {
  if (Learning()) Recognition().Capture.Stop(Recognition());
}

void LearnFlow::Begin(const Text& name, int32_t baudSetting) {
  if (Learning()) Cancel();
  name_ = TrimmedName(name);
  const Text refusal = NameRefusal(name_);
  if (!refusal.empty()) return End(LearnResult::kRefused, u"Not learned: " + refusal);
  if (baudSetting != kRecognitionBaud) {
    return End(LearnResult::kRefused,
               u"Not learned: buttons are learned at Baud=4800; the receiver runs as a "
               u"terminal at " +
                   DecimalText(baudSetting) + u".");
  }
  if (Recognition().CodeMax >= kHighestCodeMax) {
    return End(LearnResult::kRefused,
               u"Not learned: the table is full (Max is " + DecimalText(kHighestCodeMax) + u").");
  }
  phase_ = Phase::kFirstPress;
  Recognition().Capture.Start(Recognition(), [this](const Text& bits) { Captured(bits); });
  Log(u"Learning " + Quoted(name_) + u": press the button on the remote.");
  WaitForPress();
}

void LearnFlow::Cancel() {
  if (!Learning()) return;
  End(LearnResult::kEnded, u"Learning " + Quoted(name_) + u" cancelled. Nothing was changed.");
}

// Only a change away from kRecognitionBaud ends learning.
void LearnFlow::BaudChanged(int32_t baudSetting) {
  if (!Learning() || baudSetting == kRecognitionBaud) return;
  End(LearnResult::kEnded, u"Learning " + Quoted(name_) + u" ended: the receiver runs as a terminal at " +
                               DecimalText(baudSetting) + u". Nothing was changed.");
}

// Called after each prompt, so the confirming press gets the full time again, not what the first
// one left.
void LearnFlow::WaitForPress() {
  timeout_.Start(kLearnTimeoutMs, [this] { TimedOut(); });
}

void LearnFlow::TimedOut() {
  if (!Learning()) return;
  End(LearnResult::kEnded, u"Learning " + Quoted(name_) + u" ended: no press for " +
                               DecimalText(static_cast<int32_t>(kLearnTimeoutMs / 1000)) +
                               u" seconds. Nothing was changed.");
}

Text LearnFlow::CodeRefusal(const Text& bits) const {
  if (!bits.empty() && bits.front() == u'1') {
    return u"the code " + bits + u" begins with \"1\": it reads as a repeat signal and can never match.";
  }
  const RecognitionState& state = Recognition();
  const int16_t known = state.IndexByBits.Find(bits);
  if (known >= 0) {
    return u"the code " + bits + u" is " + Quoted(Text(state.CodeTable.Name(static_cast<size_t>(known)))) +
           u" already (entry " + DecimalText(known) + u").";
  }
  if (bits.size() + 1 + name_.size() > kEntryValueLimit) {
    return u"the code of " + DecimalText(static_cast<int32_t>(bits.size())) + u" symbols and the name make more than " +
           DecimalText(static_cast<int32_t>(kEntryValueLimit)) + u" characters, the most an entry holds.";
  }
  return {};
}

void LearnFlow::Captured(const Text& bits) {
  if (phase_ == Phase::kFirstPress) {
    const Text refusal = CodeRefusal(bits);
    if (!refusal.empty()) return End(LearnResult::kRefused, u"Not learned: " + refusal);
    first_ = bits;
    phase_ = Phase::kConfirmPress;
    Log(u"Press " + Quoted(name_) + u" once more to confirm.");
    WaitForPress();
    return;
  }
  if (phase_ != Phase::kConfirmPress) return;
  if (bits != first_) {
    // Back to the first press: neither code is kept, and the next one passes CodeRefusal again
    // before it counts.
    phase_ = Phase::kFirstPress;
    Log(u"The two presses gave different codes: press " + Quoted(name_) + u" on the remote again.");
    WaitForPress();
    return;
  }
  Write(bits);
}

void LearnFlow::Write(const Text& bits) {
  const SettingsLocation settings = LocateSettings();
  const Text file = settings.file;
  // The user's own settings folder is made by the first write that needs it, as for the placement.
  if (settings.place == SettingsPlace::kUserFolder) Os().folders.CreateFolder(settings.folder);
  // Max as the file holds it now, in its usable range, as the table is read; and what the entry
  // after it holds, from the same reading of the file.
  int16_t max = 0;
  Text beyond;
  {
    const SettingsReadBatch reads;
    max = std::clamp<int16_t>(ToInt16Setting(ReadIni(file, u"Codes", u"Max", u"0")), 0, kHighestCodeMax);
    // A key beyond Max is read by nobody, but it is the user's: say what is replaced.
    if (max < kHighestCodeMax) beyond = ReadIni(file, u"Codes", DecimalText(int32_t{max} + 1), u"");
  }
  if (max >= kHighestCodeMax) {
    return End(LearnResult::kRefused,
               u"Not learned: the table is full (Max is " + DecimalText(kHighestCodeMax) + u").");
  }
  const Text key = DecimalText(int32_t{max} + 1);
  switch (AddCodeEntry(file, max, bits, name_)) {
    case EntryWrite::kEntryFailed:
      return End(LearnResult::kWriteFailed,
                 u"Not learned: " + file + u" could not be written" + WhyNotWritten(file) + u".");
    case EntryWrite::kMaxFailed:
      return End(LearnResult::kWriteFailed, u"Not learned: Max could not be raised in " + file + WhyNotWritten(file) +
                                                u"; the table is as before.");
    case EntryWrite::kWritten: break;
  }
  if (!beyond.empty()) Log(u"Entry " + key + u" held \"" + beyond + u"\" beyond Max; it is replaced.");
  const Text learned = u"Learned " + Quoted(name_) + u": " + bits + u" (entry " + key + u").";
  End(LearnResult::kLearned, learned);
}

void LearnFlow::End(LearnResult result, const Text& line) {
  const bool learning = Learning();
  phase_ = Phase::kIdle;
  timeout_.Stop();
  if (learning) Recognition().Capture.Stop(Recognition());
  first_.clear();
  Log(line);
  if (result == LearnResult::kLearned && events_.reload) events_.reload();
  if (events_.ended) events_.ended(result, line);
}

}  // namespace irdesk
