/*
 * Turns the text of the action settings into a table of button actions and answers lookups in it.
 * LoadActionTable reads the sections, strips value comments and hands the entries to
 * BuildActionTable, where one SectionBuilder resolves keys to button names, has ParseAction read
 * the values and stores the results under those names. A value that cannot be used travels as a
 * ParsedAction without an action and ends as a log line. The finished table is searched through
 * ProgramFor and Find, and Find falls back to the built-in actions. ChordStrokes turns a parsed
 * chord into key presses and releases.
 */
#include "actions/action_table.h"

#include <string>
#include <string_view>

#include "platform/common/title_case.h"
#include "settings/ini.h"

namespace irdesk {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Text of nothing but blanks gives an empty result: start runs up to end, the second loop has
// nothing left to do, and substr accepts a start equal to the size.
Text Trim(const Text& text) {
  size_t start = 0;
  size_t end = text.size();
  while (start < end && IsBlank(text[start])) ++start;
  while (end > start && IsBlank(text[end - 1])) --end;
  return text.substr(start, end - start);
}

// Only ASCII letters fold, as the settings reader folds key names.
Text Lower(Text text) {
  // The parameter is a copy, so folding in place leaves the caller's text alone. A letter outside
  // A to Z keeps its case and so matches only its own spelling.
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return text;
}

// Lower(Trim(text)) in one copy: every key of the section is looked up so.
Text LowerTrimmed(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  // The copy is made after the view has shrunk, so the trimmed blanks are not copied.
  Text lower(text);
  for (char16_t& c : lower) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return lower;
}

Text Quoted(const Text& text) { return u"'" + text + u"'"; }

// Callers tell failure by the missing action, not by the error text, so a result from here must be
// checked before its action is dereferenced.
ParsedAction Fail(Text error) { return {std::nullopt, std::move(error), {}, {}}; }

std::vector<KeyName> MakeKeyNames() {
  std::vector<KeyName> names;
  // The virtual-key codes of letters and digits equal their character codes, so c serves as both
  // name and code: "A" is 0x41, "0" is 0x30.
  for (char16_t c = u'A'; c <= u'Z'; ++c) names.push_back({Text(1, c), c});
  for (char16_t c = u'0'; c <= u'9'; ++c) names.push_back({Text(1, c), c});
  for (uint32_t n = 1; n <= 24; ++n) {
    const std::string digits = std::to_string(n);
    Text name = u"F";
    name.append(digits.begin(), digits.end());
    // The function keys have consecutive codes from 0x70: F1 is 0x70 + 1 - 1 = 0x70, F24 is 0x70 +
    // 24 - 1 = 0x87.
    names.push_back({name, 0x70 + n - 1});
  }
  const KeyName others[] = {
      {u"Left", kVkLeft},        {u"Right", kVkRight},  {u"Up", kVkUp},
      {u"Down", kVkDown},        {u"Home", 0x24},       {u"End", 0x23},
      {u"PageUp", 0x21},         {u"PageDown", 0x22},   {u"Insert", 0x2D},
      {u"Delete", 0x2E},         {u"Enter", 0x0D},      {u"Escape", 0x1B},
      {u"Space", 0x20},          {u"Tab", 0x09},        {u"Backspace", 0x08},
      {u"VolumeUp", 0xAF},       {u"VolumeDown", 0xAE}, {u"VolumeMute", 0xAD},
      {u"MediaPlayPause", 0xB3}, {u"MediaStop", 0xB2},  {u"MediaNext", 0xB0},
      {u"MediaPrevious", 0xB1},
  };
  for (const KeyName& name : others) names.push_back(name);
  return names;
}

// A chord: modifiers and at most one key, joined by "+", blanks around the names allowed.
ParsedAction ParseChord(const Text& written, ButtonAction action) {
  // Told apart from the "incomplete key" below: a bare "key" ends here, while "Ctrl+" has an empty
  // part behind its plus sign.
  if (written.empty()) return Fail(u"no key given");
  KeyChord& chord = action.chord;
  size_t start = 0;
  for (;;) {
    size_t plus = written.find(u'+', start);
    // Takes the part up to the next plus sign, or to the end when there is none. For "Ctrl + Left"
    // the parts are "Ctrl " and " Left", trimmed to "Ctrl" and "Left". After a final plus sign
    // start equals the size, which substr allows, and the part comes out empty.
    const Text part = Trim(written.substr(start, plus == Text::npos ? Text::npos : plus - start));
    if (part.empty()) return Fail(u"incomplete key " + Quoted(written));
    const Text lower = Lower(part);
    // Points at the flag the word stands for, so that one test below finds a repeated modifier
    // whichever of the four it is. Null means the part must be a key name.
    bool* modifier = lower == u"ctrl"    ? &chord.ctrl
                     : lower == u"shift" ? &chord.shift
                     : lower == u"alt"   ? &chord.alt
                     : lower == u"win"   ? &chord.win
                                         : nullptr;
    if (modifier != nullptr) {
      if (*modifier) return Fail(Quoted(part) + u" twice in " + Quoted(written));
      *modifier = true;
    } else {
      // 0 marks "not found" here and "no key yet" in the chord, so no entry of kKeyNames may have
      // the code 0.
      uint32_t key = 0;
      for (const KeyName& name : kKeyNames) {
        if (Lower(name.name) == lower) key = name.virtualKey;
      }
      if (key == 0) return Fail(u"unknown key " + Quoted(part));
      if (chord.key != 0) return Fail(u"more than one key in " + Quoted(written));
      chord.key = key;
    }
    // Leaving with chord.key still 0 is valid: "Ctrl+Shift" is a chord of modifiers alone.
    if (plus == Text::npos) break;
    start = plus + 1;
  }
  return {action, {}, {}, {}};
}

// The longest time an option takes: a minute, far beyond any press a remote sends.
constexpr uint32_t kMaxOptionMs = 60000;

// "NAME=VALUE" with blanks around "=" allowed: VALUE, when option is written so.
std::optional<Text> NamedOption(const Text& option, std::u16string_view name) {
  // Only the option is folded, so name must be given in lower case. The value behind the "=" keeps
  // its letter case, which a title needs.
  if (option.size() < name.size() || Lower(option.substr(0, name.size())) != name) return std::nullopt;
  const Text rest = Trim(option.substr(name.size()));
  // The "=" must follow the name directly or after blanks: "repeat" alone and "repeater=5" are not
  // this option. "after=" is, with an empty value, so the caller can report a bad value instead of
  // an unknown option.
  if (rest.empty() || rest[0] != u'=') return std::nullopt;
  return Trim(rest.substr(1));
}

// Milliseconds written in decimal digits, from least to kMaxOptionMs.
std::optional<uint32_t> Milliseconds(const Text& written, uint32_t least) {
  // Five digits reach at most 99999, so the sum below cannot overflow. Leading zeros count as
  // digits: "00500" is 500, "000500" is refused.
  if (written.empty() || written.size() > 5) return std::nullopt;
  uint32_t ms = 0;
  for (char16_t c : written) {
    if (c < u'0' || c > u'9') return std::nullopt;
    ms = ms * 10 + static_cast<uint32_t>(c - u'0');
  }
  if (ms < least || ms > kMaxOptionMs) return std::nullopt;
  return ms;
}

// The options that set times: after=MS, within=MS and repeat=DELAY/RATE. Nothing when option is
// none of them; else the error, empty when it was taken into parsed.
std::optional<Text> TakeTimeOption(const Text& option, ParsedAction& parsed) {
  // parsed.action must hold a value on entry. It and the times are changed only when the option is
  // accepted.
  ButtonAction& action = *parsed.action;
  if (std::optional<Text> value = NamedOption(option, u"repeat")) {
    // "400 / 100" gives a delay of 400 and a rate of 100. Without a slash both stay unset and the
    // one error below covers it. The delay may be 0, the rate must be at least 1.
    const size_t slash = value->find(u'/');
    const std::optional<uint32_t> delay =
        slash == Text::npos ? std::nullopt : Milliseconds(Trim(value->substr(0, slash)), 0);
    const std::optional<uint32_t> rate =
        slash == Text::npos ? std::nullopt : Milliseconds(Trim(value->substr(slash + 1)), 1);
    if (!delay || !rate) return u"'repeat=' needs DELAY/RATE in milliseconds (0 to 60000, then 1 to 60000)";
    // The flag is shared with the plain "repeat", so "repeat" and "repeat=400/100" in one value
    // also count as given twice.
    if (action.repeat) return u"'repeat' given twice";
    action.repeat = true;
    action.pace = RepeatPace{*delay, *rate};
    return Text();
  }
  // Both options follow the same rules, so the loop pairs each name with the field of parsed that
  // it fills.
  for (auto [name, time] : {std::pair{u"after", &parsed.after}, std::pair{u"within", &parsed.within}}) {
    std::optional<Text> value = NamedOption(option, name);
    if (!value) continue;
    const std::optional<uint32_t> ms = Milliseconds(*value, 1);
    if (!ms) return Quoted(Text(name) + u"=") + u" needs a time in milliseconds from 1 to 60000";
    if (*time) return Quoted(Text(name) + u"=") + u" given twice";
    *time = ms;
    return Text();
  }
  // Unlike the empty text above, which means "taken", this leaves the option to the caller:
  // ParseRun sees it as part of the command line, ParseAction tries its other options.
  return std::nullopt;
}

// run COMMAND LINE[, OPTION...]: everything behind the word is the command line but the options
// that end it, each after a comma: repeat, repeat=DELAY/RATE, after=MS, within=MS.
ParsedAction ParseRun(const Text& rest) {
  ParsedAction parsed{ButtonAction{}, {}, {}, {}};
  parsed.action->kind = ActionKind::kRun;
  Text command = Trim(rest);
  for (;;) {
    // Options are peeled off from the right, and the first piece that is none ends the search.
    // "notepad a,b.txt, repeat" loses "repeat", then "b.txt" is no option, and "notepad a,b.txt"
    // stays whole. Each turn shortens command, so the loop ends.
    const size_t comma = command.rfind(u',');
    if (comma == Text::npos) break;
    const Text option = Trim(command.substr(comma + 1));
    if (Lower(option) == u"repeat") {
      if (parsed.action->repeat) return Fail(u"'repeat' given twice");
      parsed.action->repeat = true;
    } else {
      const std::optional<Text> error = TakeTimeOption(option, parsed);
      if (!error) break;  // part of the command line
      // A last piece with an option's name but a bad value, such as "after=soon", fails the whole
      // value; it is not taken as part of the command line.
      if (!error->empty()) return Fail(*error);
    }
    command = Trim(command.substr(0, comma));
  }
  // Checked after the options are gone, so that "run , repeat" is caught too.
  if (command.empty()) return Fail(u"no command line given");
  parsed.action->commandLine = command;
  return parsed;
}

// The parts between commas outside double quotes; nothing for an unclosed quote.
std::optional<std::vector<Text>> SplitAtCommas(const Text& text) {
  // Starts with one part, so the result has at least one even for empty text, and ParseAction can
  // read the first without a check.
  std::vector<Text> parts(1);
  bool quoted = false;
  for (char16_t c : text) {
    // The quotes stay in the part: ` watched, window="A, B"` splits into ` watched` and `
    // window="A, B"`, and WindowOption removes them later.
    if (c == u'"') quoted = !quoted;
    if (c == u',' && !quoted) {
      parts.emplace_back();
    } else {
      parts.back().push_back(c);
    }
  }
  if (quoted) return std::nullopt;
  return parts;
}

// "window=TITLE" (blanks around "=" allowed), the title without one pair of double quotes.
std::optional<Text> WindowOption(const Text& option) {
  std::optional<Text> title = NamedOption(option, u"window");
  // The size test keeps a lone quote from counting as both the opening and the closing one. A
  // title written as two quotes becomes empty, which ParseAction refuses.
  if (title && title->size() >= 2 && title->front() == u'"' && title->back() == u'"') {
    title = title->substr(1, title->size() - 2);
  }
  return title;
}

// The names of the keys with a value of the first section called section (ProfileKeyNames), as
// the program's text. Empty without the file or the section.
std::vector<Text> SectionKeyNames(const Text& file, const Text& section) {
  std::vector<Text> names;
  std::string fileAnsi;
  std::string sectionAnsi;
  // The profile calls take ANSI strings, so a name without an ANSI form reads as a section without
  // keys.
  if (!Os().text.ToAnsi(file, fileAnsi) || !Os().text.ToAnsi(section, sectionAnsi)) return names;
  for (const std::string& name : Os().profiles.ProfileKeyNames(sectionAnsi.c_str(), fileAnsi.c_str())) {
    if (!name.empty() && name[0] != ';') names.push_back(Os().text.FromAnsi(name));  // a comment, should one come
  }
  return names;
}

}  // namespace

// Filled during the dynamic initialisation of this file. ParseChord reads it, so an initialiser of
// a global elsewhere must not parse chords: it could find the list still empty.
const std::vector<KeyName> kKeyNames = MakeKeyNames();

// A button whose value could not be used counts as bound too, since SectionBuilder stores an
// action that does nothing for it.
bool ButtonBindings::Binds(const Text& name) const {
  return buttons.count(name) != 0 || holds.count(name) != 0 || doubles.count(name) != 0;
}

bool ProgramActions::Matches(const ForegroundWindowInfo& front) const {
  if (front.window == 0) return false;
  // A condition that is not set is passed over. With neither set, every window in front would
  // match, which is why BuildActionTable drops such sections.
  if (program && !TitlesMatch(front.program, *program)) return false;
  return !title || TitleMatchesPattern(front.title, *title);
}

const ProgramActions* ActionTable::ProgramFor(const ForegroundWindowInfo& front) const {
  // The order of programs decides when several sections match. The pointer leads into the vector
  // and holds only while the table is neither changed nor destroyed.
  for (const ProgramActions& map : programs) {
    if (map.Matches(front)) return &map;
  }
  return nullptr;
}

bool TitleMatchesPattern(std::u16string_view title, std::u16string_view pattern) {
  // The classic backtracking match: on a mismatch, the last * takes one more character. Linear in
  // practice and never worse than title times pattern.
  size_t t = 0;
  size_t p = 0;
  // npos means no * has been met yet, so a mismatch is final. Otherwise starAt is the place of the
  // last * and starTitle the first title position behind what it has taken so far.
  size_t starAt = std::u16string_view::npos;
  size_t starTitle = 0;
  while (t < title.size()) {
    // Tested before the plain comparison: a * in the title would otherwise use up the pattern's *
    // as an ordinary character.
    if (p < pattern.size() && pattern[p] == u'*') {
      starAt = p++;
      starTitle = t;
    } else if (p < pattern.size() && (pattern[p] == u'?' || FoldTitleCase(pattern[p]) == FoldTitleCase(title[t]))) {
      ++p;
      ++t;
    } else if (starAt != std::u16string_view::npos) {
      // Going back to the last * is enough. For "*ab" against "aab", "a" matches, "b" fails on the
      // second "a", the * takes the first "a", and matching resumes at title position 1 and
      // succeeds.
      p = starAt + 1;
      t = ++starTitle;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  // What is left of the pattern may only be stars, which match nothing at all. An empty pattern
  // therefore matches only an empty title.
  return p == pattern.size();
}

const ButtonAction* ActionTable::Find(const Text& name) const {
  const auto found = buttons.find(name);
  // A stored action wins even if its kind is kNone, so "none" or an unusable value silences a
  // built-in button. Holds, double presses and program sections are not looked at here.
  if (found != buttons.end()) return &found->second;
  return BuiltInAction(name);
}

const ButtonAction* BuiltInAction(const Text& name) {
  // Built once, at the first call, and not changed afterwards, so the pointers returned stay valid
  // until the program's static objects are destroyed.
  static const std::map<Text, ButtonAction> kBuiltIn = [] {
    auto key = [](uint32_t virtualKey, bool ctrl, bool repeat) {
      ButtonAction action;
      action.kind = ActionKind::kKey;
      action.chord.key = virtualKey;
      action.chord.ctrl = ctrl;
      action.repeat = repeat;
      return action;
    };
    ButtonAction ok;
    ok.kind = ActionKind::kDoubleClick;
    ok.watched = true;
    ButtonAction off;
    off.kind = ActionKind::kShutdown;
    return std::map<Text, ButtonAction>{
        {u"Left", key(kVkLeft, false, true)},
        {u"Right", key(kVkRight, false, true)},
        {u"Up", key(kVkUp, false, false)},
        {u"Down", key(kVkDown, false, false)},
        {u"Top", key(u'T', true, false)},
        {u"OK", ok},
        {u"Off", off},
    };
  }();
  const auto found = kBuiltIn.find(name);
  return found != kBuiltIn.end() ? &found->second : nullptr;
}

const ActionTable& DefaultActionTable() {
  static const ActionTable kDefault;
  return kDefault;
}

ParsedAction ParseAction(const Text& value) {
  // The length test below measures value, not text: trimming could bring a cut value under the
  // limit and hide the cut.
  const Text text = Trim(value);
  if (text.empty()) return Fail(u"no action given");
  // The reader gives at most 254 characters: a value that long may have lost its end, and a cut
  // command line or title would act on something else.
  if (value.size() >= kIniBufferSize - 1) {
    return Fail(u"the value has 254 characters or more, the most the settings reader takes: it may have been cut");
  }
  // A comma ends the word as well as a blank does: "none,after=500" gives "none" and ",after=500",
  // whose first part is the empty argument.
  size_t wordEnd = 0;
  while (wordEnd < text.size() && !IsBlank(text[wordEnd]) && text[wordEnd] != u',') ++wordEnd;
  const Text word = text.substr(0, wordEnd);
  const Text lower = Lower(word);
  const Text rest = text.substr(wordEnd);
  // Must come before the split at commas: a command line may hold commas of its own and an odd
  // number of quotes.
  if (lower == u"run") return ParseRun(rest);

  ButtonAction action;
  if (lower == u"key") {
    action.kind = ActionKind::kKey;
  } else if (lower == u"click") {
    action.kind = ActionKind::kClick;
  } else if (lower == u"dblclick") {
    action.kind = ActionKind::kDoubleClick;
  } else if (lower == u"shutdown") {
    action.kind = ActionKind::kShutdown;
  } else if (lower == u"none") {
    action.kind = ActionKind::kNone;
  } else {
    return Fail(u"unknown action " + Quoted(word));
  }
  const bool isClick = action.kind == ActionKind::kClick || action.kind == ActionKind::kDoubleClick;
  // Concerns the options other than times. shutdown and none accept after= and within= but none of
  // the rest.
  const bool takesOptions = action.kind == ActionKind::kKey || isClick;

  const std::optional<std::vector<Text>> parts = SplitAtCommas(rest);
  if (!parts) return Fail(u"an unclosed quote");
  const Text argument = Trim((*parts)[0]);
  if (action.kind == ActionKind::kKey) {
    // The chord parser works on a copy of action and returns it with the chord filled in, so the
    // kind set above survives.
    ParsedAction chord = ParseChord(argument, action);
    if (!chord.action) return chord;
    action = *chord.action;
  } else if (isClick && Lower(argument) == u"watched") {
    // "click watched" and "click, watched" set the same flag, so writing both is reported as given
    // twice.
    action.watched = true;
  } else if (!argument.empty()) {
    return Fail(u"unexpected " + Quoted(argument) + u" after " + Quoted(word));
  }

  // Keeps the delivery word as written. action.delivery cannot show whether one was given, because
  // its default is the same as an explicit "post".
  Text deliveryWritten;
  // Lives across the loop because after and within collect in it, which is how a second "after="
  // is noticed.
  ParsedAction parsed{action, {}, {}, {}};
  for (size_t i = 1; i < parts->size(); ++i) {
    const Text option = Trim((*parts)[i]);
    const Text lowerOption = Lower(option);
    if (option.empty()) return Fail(u"an empty option");
    // after= and within= go with every action: any of them can be held or pressed twice.
    parsed.action = action;
    if (const std::optional<Text> error = TakeTimeOption(option, parsed)) {
      if (!error->empty()) return Fail(*error);
      // True only when this very option was "repeat=": action still holds the state before it. An
      // "after=" leaves pace as it was, so it passes for shutdown and none.
      const bool paced = parsed.action->pace && !action.pace;
      if (paced && action.kind == ActionKind::kShutdown) {
        return Fail(u"'repeat' does not go with shutdown, which acts once per press");
      }
      if (paced && !takesOptions) return Fail(Quoted(option) + u" does not go with " + lower);
      action = *parsed.action;
      continue;
    }
    const std::optional<Text> title = WindowOption(option);
    const bool known = lowerOption == u"repeat" || lowerOption == u"post" || lowerOption == u"focus" ||
                       lowerOption == u"global" || lowerOption == u"watched" || title.has_value();
    if (!known) return Fail(u"unknown option " + Quoted(option));
    // Comes before the general refusal so that shutdown gets its own reason; "none, repeat" goes
    // on to the next test.
    if (action.kind == ActionKind::kShutdown && lowerOption == u"repeat") {
      return Fail(u"'repeat' does not go with shutdown, which acts once per press");
    }
    if (!takesOptions) return Fail(Quoted(option) + u" does not go with " + lower);
    if (lowerOption == u"repeat") {
      if (action.repeat) return Fail(u"'repeat' given twice");
      action.repeat = true;
    } else if (lowerOption == u"watched") {
      if (!isClick) return Fail(u"'watched' goes only with click and dblclick");
      if (action.watched) return Fail(u"'watched' given twice");
      action.watched = true;
    } else if (title) {
      if (title->empty()) return Fail(u"'window=' needs a title");
      if (action.window) return Fail(u"'window=' given twice");
      action.window = *title;
    } else {
      if (!deliveryWritten.empty()) {
        return Fail(u"more than one delivery: " + Quoted(deliveryWritten) + u" and " + Quoted(option));
      }
      deliveryWritten = option;
      // Reached only by the three delivery words, the other known options having been handled
      // above, so the last case can only be "global".
      action.delivery = lowerOption == u"post"    ? Delivery::kPost
                        : lowerOption == u"focus" ? Delivery::kFocus
                                                  : Delivery::kGlobal;
    }
  }
  // These conflicts are checked after the loop because options come in any order: "global,
  // window=X" and "window=X, global" must both be refused.
  if (action.delivery == Delivery::kGlobal && action.window) {
    return Fail(u"'global' input goes to whatever has the focus: 'window=' does not go with it");
  }
  if (action.delivery == Delivery::kGlobal && action.watched) {
    return Fail(u"'global' input goes to whatever has the focus: 'watched' does not go with it");
  }
  if (action.watched && action.window) return Fail(u"'watched' and 'window=' both name the target");
  // parsed.action was last set before the final option was applied, so it has to be brought up to
  // date here.
  parsed.action = action;
  return parsed;
}

std::vector<KeyInput> ChordStrokes(const KeyChord& chord) {
  // Held in press order so that the releases can run backwards. Ctrl+Shift+A gives Ctrl down,
  // Shift down, A down, A up, Shift up, Ctrl up. An empty chord gives no strokes.
  std::vector<uint32_t> modifiers;
  if (chord.ctrl) modifiers.push_back(kVkControl);
  if (chord.shift) modifiers.push_back(kVkShift);
  if (chord.alt) modifiers.push_back(kVkMenu);
  if (chord.win) modifiers.push_back(kVkLWin);
  std::vector<KeyInput> strokes;
  for (uint32_t modifier : modifiers) strokes.push_back({modifier, true});
  if (chord.key != 0) {
    strokes.push_back({chord.key, true});
    strokes.push_back({chord.key, false});
  }
  for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier)
    strokes.push_back({*modifier, false});
  return strokes;
}

LoadedActions LoadActionTable(const PackedCodeTable& codeTable) {
  const Text file = SettingsFileName();
  // One section's keys and values, as every other key of the file is read.
  auto readSection = [&](const Text& section) {
    std::vector<Text> keys = SectionKeyNames(file, section);
    std::vector<ActionEntry> entries;
    if (keys.empty()) return entries;
    // The result is matched to keys by index below, so it must hold one value per key in the same
    // order, and the names may be moved out only after this call.
    const std::vector<Text> values = ReadIniKeys(file, section, keys, u"");
    entries.reserve(keys.size());
    // A value's comment is not the action's: a cut value (254 characters) lost only comment then.
    // The names move into the entries: every key of the section is one.
    for (size_t i = 0; i < keys.size(); ++i) entries.push_back({std::move(keys[i]), WithoutComment(values[i])});
    return entries;
  };
  const std::vector<ActionEntry> entries = readSection(kActionsSection);
  std::vector<ProgramSection> programSections;
  std::string fileAnsi;
  if (Os().text.ToAnsi(file, fileAnsi)) {
    const Text prefix = Lower(kProgramSectionPrefix);
    for (const std::string& name : Os().profiles.ProfileSectionNames(fileAnsi.c_str(), kProgramSectionPrefixAnsi)) {
      const Text section = Os().text.FromAnsi(name);
      // Tests the prefix on the converted name, letter case aside: "actions.VLC" passes, while
      // "Actions" is one character too short.
      if (section.size() < prefix.size() || Lower(section.substr(0, prefix.size())) != prefix) continue;
      // A section without keys is added too, so that BuildActionTable can log that it has no
      // Program= or Title=.
      programSections.push_back({section, readSection(section)});
    }
  }
  // The empty result has no bindings and the default target, so Find gives the built-in actions.
  if (entries.empty() && programSections.empty()) return {};
  return BuildActionTable(codeTable, entries, programSections, Os().text, Os().programs);
}

LoadedActions BuildActionTable(const PackedCodeTable& codeTable, const std::vector<ActionEntry>& entries,
                               TextCodec& text, OtherPrograms& programs) {
  return BuildActionTable(codeTable, entries, {}, text, programs);
}

namespace {

// Builds the bindings of one section into bindings, its lines into log.
class SectionBuilder {
 public:
  // One builder serves all sections, so the names are indexed once. It keeps references to text,
  // programs and log, which must outlive it.
  SectionBuilder(const PackedCodeTable& codeTable, TextCodec& text, OtherPrograms& programs, std::vector<Text>& log)
      : text_(text), programs_(programs), log_(log) {
    // The buttons each key can name: their names without regard to letter case, as the reader
    // matches keys.
    for (size_t i = 0; i < codeTable.size(); ++i) {
      const Text entryName(codeTable.Name(i));
      if (entryName.empty()) continue;
      // Names that differ only in letter case share one entry, each spelling once: "OK", "OK" and
      // "ok" give "ok" -> {"OK", "ok"}. A settings key "Ok" then binds both.
      std::vector<Text>& names = buttonsByName_[Lower(entryName)];
      bool known = false;
      for (const Text& name : names) known = known || name == entryName;
      if (!known) names.push_back(entryName);
    }
  }

  // "[section] key: what", made in one allocation: a table of many faulty lines logs each.
  void Log(std::u16string_view section, std::u16string_view key, std::u16string_view what) {
    Text line;
    // The 7 is the fixed text: "[" is 1, "] " 2, ": " 2 and the line end 2.
    line.reserve(section.size() + key.size() + what.size() + 7);
    line.append(u"[").append(section).append(u"] ").append(key).append(u": ").append(what).append(u"\r\n");
    log_.push_back(std::move(line));
  }

  // A ";" in a title may be a comment the user meant (written without a blank before it).
  void NoteSemicolon(const Text& section, const Text& key, const Text& title) {
    if (title.find(u';') != Text::npos)
      Log(section, key, u"the title " + Quoted(title) + u" holds a ';', which is taken as part of it");
  }

  // One key NAME, NAME:hold or NAME:double of section into bindings; front: a program's section.
  void Bind(const Text& section, const ActionEntry& entry, ButtonBindings& bindings, bool front = false) {
    // A bad press or an unknown button ends with a log line and binds nothing. Once the button is
    // known, a faulty value still binds it, to an action that does nothing.
    const Text& key = entry.key;
    const size_t colon = key.find(u':');
    const Text press = colon == Text::npos ? Text() : LowerTrimmed(std::u16string_view(key).substr(colon + 1));
    // The test for the colon matters: "Left:" has an empty press, which further down means a plain
    // key.
    if (colon != Text::npos && press != u"hold" && press != u"double") {
      Log(section, key, u"unknown press " + Quoted(key.substr(colon + 1)) + u": ':hold' or ':double'");
      return;
    }
    // Without a colon the substr length is npos, which takes the whole key. "OK : Hold" looks up
    // "ok" with the press "hold".
    const auto buttons = buttonsByName_.find(LowerTrimmed(std::u16string_view(key).substr(0, colon)));
    if (buttons == buttonsByName_.end()) {
      Log(section, key, u"no button of that name in [Codes]");
      return;
    }
    ParsedAction parsed = ParseAction(entry.value);
    if (parsed.action && parsed.action->kind == ActionKind::kRun) {
      std::string commandAnsi;
      // The conversion comes first because CommandLineProblem examines the ANSI form. Either
      // failure replaces parsed, so the checks below see no action.
      if (!text_.ToAnsi(parsed.action->commandLine, commandAnsi)) {
        parsed = Fail(u"the command line holds characters outside the ANSI code page");
      } else if (std::string problem = programs_.CommandLineProblem(commandAnsi); !problem.empty()) {
        parsed = Fail(text_.FromAnsi(problem) + u" in the command line");
      }
    }
    if (parsed.action) parsed = CheckForPress(press, std::move(parsed));
    if (!parsed.action) Log(section, key, parsed.error);
    if (parsed.action && parsed.action->window) NoteSemicolon(section, key, *parsed.action->window);
    // A failed value becomes a default ButtonAction, whose kind is kNone. Storing it keeps Find
    // from falling back to the built-in action of a plain key.
    ButtonAction action = parsed.action.value_or(ButtonAction{});
    action.front = front;
    // The maps are keyed by the code table's own spelling, which lookups compare exactly, not by
    // the spelling in the settings.
    for (const Text& name : buttons->second) {
      if (press.empty()) {
        bindings.buttons[name] = action;
      } else if (press == u"hold") {
        // A value that failed has lost its time as well, so the action that does nothing is stored
        // with the default one.
        bindings.holds[name] = {action, parsed.after.value_or(kDefaultHoldMs)};
      } else {
        bindings.doubles[name] = {action, parsed.within.value_or(kDefaultDoubleMs)};
      }
    }
  }

  // A plain action with "repeat" whose button has a hold: its repeats make the hold instead.
  void NoteRepeatsOfHolds(const Text& section, const ButtonBindings& bindings) {
    for (const auto& [name, action] : bindings.buttons) {
      if (action.repeat && bindings.holds.count(name) != 0) {
        Log(section, name, u"'repeat' has no effect: a held " + name + u" is " + name + u":hold");
      }
    }
  }

 private:
  // after= only for a hold, within= only for a double press, and neither repeats.
  static ParsedAction CheckForPress(const Text& press, ParsedAction parsed) {
    // Expects parsed.action to be set, as the repeat test reads through it.
    if (parsed.after && press != u"hold") return Fail(u"'after=' goes only with a NAME:hold key");
    if (parsed.within && press != u"double") return Fail(u"'within=' goes only with a NAME:double key");
    if (!press.empty() && parsed.action->repeat) {
      return Fail(u"'repeat' does not go with a " + Text(press == u"hold" ? u"hold" : u"double press") +
                  u", which acts once");
    }
    return parsed;
  }

  TextCodec& text_;
  OtherPrograms& programs_;
  std::vector<Text>& log_;
  // Lower-case button name to the spellings the code table has for it.
  std::map<Text, std::vector<Text>> buttonsByName_;
};

}  // namespace

LoadedActions BuildActionTable(const PackedCodeTable& codeTable, const std::vector<ActionEntry>& entries,
                               const std::vector<ProgramSection>& programSections, TextCodec& text,
                               OtherPrograms& programs) {
  // Must be declared before builder, which holds a reference to its log.
  LoadedActions loaded;
  SectionBuilder builder(codeTable, text, programs, loaded.log);
  const Text actions = kActionsSection;
  for (const ActionEntry& entry : entries) {
    // Taken out before Bind, so in this section a button called "Window" in any letter case cannot
    // be bound.
    if (Lower(entry.key) == Lower(kWindowKey)) {
      if (Trim(entry.value).empty()) {
        builder.Log(actions, entry.key, u"no title given; key and click actions go to 'TV'");
      } else {
        loaded.table.window = entry.value;
        builder.NoteSemicolon(actions, entry.key, entry.value);
      }
      continue;
    }
    builder.Bind(actions, entry, loaded.table);
  }
  // Runs after the whole section is bound, because NAME:hold may stand below the plain NAME in the
  // file.
  builder.NoteRepeatsOfHolds(actions, loaded.table);

  for (const ProgramSection& section : programSections) {
    ProgramActions map;
    map.section = section.name;
    for (const ActionEntry& entry : section.entries) {
      const Text key = Lower(entry.key);
      // Points at the field that a Program or Title key fills, and is null for other keys, which
      // are taken as button names unless they are "Window".
      std::optional<Text>* match = key == Lower(kProgramKey) ? &map.program
                                   : key == Lower(kTitleKey) ? &map.title
                                                             : nullptr;
      if (key == Lower(kWindowKey)) {
        builder.Log(section.name, entry.key,
                    u"a program's actions go to the window in front; give window= to an action");
      } else if (match == nullptr) {
        builder.Bind(section.name, entry, map, true);
      } else if (Trim(entry.value).empty()) {
        // The field stays unset, so a section whose only condition is empty is also dropped below,
        // with a second log line.
        builder.Log(section.name, entry.key, u"nothing given to match");
      } else {
        *match = Trim(entry.value);
      }
    }
    if (!map.program && !map.title) {
      // Written without Log, whose format needs a key. Lines logged for the section's entries
      // remain, although its bindings are discarded.
      loaded.log.push_back(u"[" + section.name + u"]: no Program= or Title=\r\n");
      continue;
    }
    builder.NoteRepeatsOfHolds(section.name, map);
    // Comes last because the move empties map. Appending keeps the order of programSections, on
    // which ProgramFor relies.
    loaded.table.programs.push_back(std::move(map));
  }
  return loaded;
}

}  // namespace irdesk
