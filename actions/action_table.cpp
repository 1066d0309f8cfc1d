#include "actions/action_table.h"

#include <string>

#include "settings/ini.h"

namespace irdesk {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

Text Trim(const Text& text) {
  size_t start = 0;
  size_t end = text.size();
  while (start < end && IsBlank(text[start])) ++start;
  while (end > start && IsBlank(text[end - 1])) --end;
  return text.substr(start, end - start);
}

// Only ASCII letters fold, as the settings reader folds key names.
Text Lower(Text text) {
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return text;
}

Text Quoted(const Text& text) { return u"'" + text + u"'"; }

ParsedAction Fail(Text error) { return {std::nullopt, std::move(error)}; }

std::vector<KeyName> MakeKeyNames() {
  std::vector<KeyName> names;
  for (char16_t c = u'A'; c <= u'Z'; ++c) names.push_back({Text(1, c), c});
  for (char16_t c = u'0'; c <= u'9'; ++c) names.push_back({Text(1, c), c});
  for (uint32_t n = 1; n <= 24; ++n) {
    const std::string digits = std::to_string(n);
    Text name = u"F";
    name.append(digits.begin(), digits.end());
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
  if (written.empty()) return Fail(u"no key given");
  KeyChord& chord = action.chord;
  size_t start = 0;
  for (;;) {
    size_t plus = written.find(u'+', start);
    const Text part = Trim(written.substr(start, plus == Text::npos ? Text::npos : plus - start));
    if (part.empty()) return Fail(u"incomplete key " + Quoted(written));
    const Text lower = Lower(part);
    bool* modifier = lower == u"ctrl"    ? &chord.ctrl
                     : lower == u"shift" ? &chord.shift
                     : lower == u"alt"   ? &chord.alt
                     : lower == u"win"   ? &chord.win
                                         : nullptr;
    if (modifier != nullptr) {
      if (*modifier) return Fail(Quoted(part) + u" twice in " + Quoted(written));
      *modifier = true;
    } else {
      uint32_t key = 0;
      for (const KeyName& name : kKeyNames) {
        if (Lower(name.name) == lower) key = name.virtualKey;
      }
      if (key == 0) return Fail(u"unknown key " + Quoted(part));
      if (chord.key != 0) return Fail(u"more than one key in " + Quoted(written));
      chord.key = key;
    }
    if (plus == Text::npos) break;
    start = plus + 1;
  }
  return {action, {}};
}

// run COMMAND LINE[, repeat]: everything else behind the word is the command line.
ParsedAction ParseRun(const Text& rest) {
  ButtonAction action;
  action.kind = ActionKind::kRun;
  Text command = Trim(rest);
  const size_t comma = command.rfind(u',');
  if (comma != Text::npos && Lower(Trim(command.substr(comma + 1))) == u"repeat") {
    action.repeat = true;
    command = Trim(command.substr(0, comma));
  }
  if (command.empty()) return Fail(u"no command line given");
  action.commandLine = command;
  return {action, {}};
}

// The parts between commas outside double quotes; nothing for an unclosed quote.
std::optional<std::vector<Text>> SplitAtCommas(const Text& text) {
  std::vector<Text> parts(1);
  bool quoted = false;
  for (char16_t c : text) {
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
  if (option.size() < 6 || Lower(option.substr(0, 6)) != u"window") return std::nullopt;
  const Text rest = Trim(option.substr(6));
  if (rest.empty() || rest[0] != u'=') return std::nullopt;
  Text title = Trim(rest.substr(1));
  if (title.size() >= 2 && title.front() == u'"' && title.back() == u'"') title = title.substr(1, title.size() - 2);
  return title;
}

// The names of the keys with a value of the first section called section (ProfileKeyNames), as
// the program's text. Empty without the file or the section.
std::vector<Text> SectionKeyNames(const Text& file, const Text& section) {
  std::vector<Text> names;
  std::string fileAnsi;
  std::string sectionAnsi;
  if (!Os().text.ToAnsi(file, fileAnsi) || !Os().text.ToAnsi(section, sectionAnsi)) return names;
  for (const std::string& name : Os().profiles.ProfileKeyNames(sectionAnsi.c_str(), fileAnsi.c_str())) {
    if (!name.empty() && name[0] != ';') names.push_back(Os().text.FromAnsi(name));  // a comment, should one come
  }
  return names;
}

}  // namespace

const std::vector<KeyName> kKeyNames = MakeKeyNames();

const ButtonAction* ActionTable::Find(const Text& name) const {
  const auto found = buttons.find(name);
  if (found != buttons.end()) return &found->second;
  return BuiltInAction(name);
}

const ButtonAction* BuiltInAction(const Text& name) {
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
  const Text text = Trim(value);
  if (text.empty()) return Fail(u"no action given");
  // The reader gives at most 254 characters: a value that long may have lost its end, and a cut
  // command line or title would act on something else.
  if (value.size() >= kIniBufferSize - 1) {
    return Fail(u"the value has 254 characters or more, the most the settings reader takes: it may have been cut");
  }
  size_t wordEnd = 0;
  while (wordEnd < text.size() && !IsBlank(text[wordEnd]) && text[wordEnd] != u',') ++wordEnd;
  const Text word = text.substr(0, wordEnd);
  const Text lower = Lower(word);
  const Text rest = text.substr(wordEnd);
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
  const bool takesOptions = action.kind == ActionKind::kKey || isClick;

  const std::optional<std::vector<Text>> parts = SplitAtCommas(rest);
  if (!parts) return Fail(u"an unclosed quote");
  const Text argument = Trim((*parts)[0]);
  if (action.kind == ActionKind::kKey) {
    ParsedAction chord = ParseChord(argument, action);
    if (!chord.action) return chord;
    action = *chord.action;
  } else if (isClick && Lower(argument) == u"watched") {
    action.watched = true;
  } else if (!argument.empty()) {
    return Fail(u"unexpected " + Quoted(argument) + u" after " + Quoted(word));
  }

  Text deliveryWritten;
  for (size_t i = 1; i < parts->size(); ++i) {
    const Text option = Trim((*parts)[i]);
    const Text lowerOption = Lower(option);
    if (option.empty()) return Fail(u"an empty option");
    const std::optional<Text> title = WindowOption(option);
    const bool known = lowerOption == u"repeat" || lowerOption == u"post" || lowerOption == u"focus" ||
                       lowerOption == u"global" || lowerOption == u"watched" || title.has_value();
    if (!known) return Fail(u"unknown option " + Quoted(option));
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
      action.delivery = lowerOption == u"post"    ? Delivery::kPost
                        : lowerOption == u"focus" ? Delivery::kFocus
                                                  : Delivery::kGlobal;
    }
  }
  if (action.delivery == Delivery::kGlobal && action.window) {
    return Fail(u"'global' input goes to whatever has the focus: 'window=' does not go with it");
  }
  if (action.delivery == Delivery::kGlobal && action.watched) {
    return Fail(u"'global' input goes to whatever has the focus: 'watched' does not go with it");
  }
  if (action.watched && action.window) return Fail(u"'watched' and 'window=' both name the target");
  return {action, {}};
}

std::vector<KeyInput> ChordStrokes(const KeyChord& chord) {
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

LoadedActions LoadActionTable(const std::vector<CodeEntry>& codeTable) {
  const Text file = SettingsFileName();
  const std::vector<Text> keys = SectionKeyNames(file, kActionsSection);
  if (keys.empty()) return {};
  const std::vector<Text> values = ReadIniKeys(file, kActionsSection, keys, u"");
  std::vector<ActionEntry> entries;
  entries.reserve(keys.size());
  // A value's comment is not the action's: a cut value (254 characters) lost only comment then.
  for (size_t i = 0; i < keys.size(); ++i) entries.push_back({keys[i], WithoutComment(values[i])});
  return BuildActionTable(codeTable, entries, Os().text, Os().programs);
}

LoadedActions BuildActionTable(const std::vector<CodeEntry>& codeTable, const std::vector<ActionEntry>& entries,
                               TextCodec& text, OtherPrograms& programs) {
  LoadedActions loaded;
  // The buttons each key can name: their names without regard to letter case, as the reader
  // matches keys.
  std::map<Text, std::vector<Text>> buttonsByName;
  for (const CodeEntry& entry : codeTable) {
    if (entry.Name.empty()) continue;
    std::vector<Text>& names = buttonsByName[Lower(entry.Name)];
    bool known = false;
    for (const Text& name : names) known = known || name == entry.Name;
    if (!known) names.push_back(entry.Name);
  }
  auto log = [&](const Text& key, const Text& what) {
    loaded.log.push_back(u"[Actions] " + key + u": " + what + u"\r\n");
  };
  // A ";" in a title may be a comment the user meant (written without a blank before it).
  auto noteSemicolon = [&](const Text& key, const Text& title) {
    if (title.find(u';') != Text::npos)
      log(key, u"the title " + Quoted(title) + u" holds a ';', which is taken as part of it");
  };

  for (const ActionEntry& entry : entries) {
    const Text& key = entry.key;
    const Text& value = entry.value;
    if (Lower(key) == Lower(kWindowKey)) {
      if (Trim(value).empty()) {
        log(key, u"no title given; key and click actions go to 'TV'");
      } else {
        loaded.table.window = value;
        noteSemicolon(key, value);
      }
      continue;
    }
    const auto buttons = buttonsByName.find(Lower(key));
    if (buttons == buttonsByName.end()) {
      log(key, u"no button of that name in [Codes]");
      continue;
    }
    ParsedAction parsed = ParseAction(value);
    if (parsed.action && parsed.action->kind == ActionKind::kRun) {
      std::string commandAnsi;
      if (!text.ToAnsi(parsed.action->commandLine, commandAnsi)) {
        parsed = Fail(u"the command line holds characters outside the ANSI code page");
      } else if (std::string problem = programs.CommandLineProblem(commandAnsi); !problem.empty()) {
        parsed = Fail(text.FromAnsi(problem) + u" in the command line");
      }
    }
    if (!parsed.action) log(key, parsed.error);
    if (parsed.action && parsed.action->window) noteSemicolon(key, *parsed.action->window);
    const ButtonAction action = parsed.action.value_or(ButtonAction{});
    for (const Text& name : buttons->second) loaded.table.buttons[name] = action;
  }
  return loaded;
}

}  // namespace irdesk
