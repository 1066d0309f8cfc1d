// The action table: values of the section "Actions" parsed into actions or into the error of
// their log line, the strokes of a chord, and the table built from a Settings.ini on the sim.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/action_table.h"
#include "platform/common/utf8.h"
#include "platform/sim/sim_os.h"

namespace irdesk {
namespace {

constexpr char kSettings[] = "C:\\irdesk\\Settings.ini";

std::string Utf8(const Text& text) { return Utf8FromText(text); }

// Looks the code up in kKeyNames, where the first entry with it gives the name. A code without an
// entry comes out as its number, say vk999, so that a failed comparison shows it.
std::string KeyText(uint32_t key) {
  for (const KeyName& name : kKeyNames) {
    if (name.virtualKey == key) return Utf8(name.name);
  }
  return "vk" + std::to_string(key);
}

// An action as one line: "key Ctrl+T window=VLC focus repeat", "run CMD repeat", "none".
std::string Describe(const ButtonAction& action) {
  std::string text;
  switch (action.kind) {
    case ActionKind::kKey: {
      text = "key ";
      const KeyChord& chord = action.chord;
      for (auto [held, name] :
           {std::pair{chord.ctrl, "Ctrl+"}, {chord.shift, "Shift+"}, {chord.alt, "Alt+"}, {chord.win, "Win+"}}) {
        if (held) text += name;
      }
      if (chord.key != 0) {
        text += KeyText(chord.key);
      } else {
        text.pop_back();  // modifiers alone: no "+" after the last
      }
      break;
    }
    case ActionKind::kClick: text = "click"; break;
    case ActionKind::kDoubleClick: text = "dblclick"; break;
    case ActionKind::kRun: text = "run " + Utf8(action.commandLine); break;
    case ActionKind::kShutdown: text = "shutdown"; break;
    case ActionKind::kNone: text = "none"; break;
  }
  if (action.watched) text += " watched";
  if (action.window) text += " window=" + Utf8(*action.window);
  if (action.delivery == Delivery::kFocus) text += " focus";
  if (action.delivery == Delivery::kGlobal) text += " global";
  if (action.pace) {
    text += " repeat=" + std::to_string(action.pace->delayMs) + "/" + std::to_string(action.pace->rateMs);
    EXPECT_TRUE(action.repeat);
  } else if (action.repeat) {
    text += " repeat";
  }
  if (action.front) text += " front";
  return text;
}

std::string Describe(const ParsedAction& parsed) {
  if (!parsed.action) return "error: " + Utf8(parsed.error);
  EXPECT_TRUE(parsed.error.empty());
  std::string text = Describe(*parsed.action);
  if (parsed.after) text += " after=" + std::to_string(*parsed.after);
  if (parsed.within) text += " within=" + std::to_string(*parsed.within);
  return text;
}

// The value is a borrowed pointer, so text that is not a literal must outlive its row.
struct ParseRow {
  const char16_t* value;
  std::string parsed;
};

TEST(ParseAction, ValuesBecomeActions) {
  const std::vector<ParseRow> rows = {
      // The built-in actions written out.
      {u"key Left, repeat", "key Left repeat"},
      {u"key Ctrl+T", "key Ctrl+T"},
      {u"dblclick watched", "dblclick watched"},
      {u"shutdown", "shutdown"},
      // Words and key names in any case, blanks around names, "+" and ",".
      {u"  KEY  ctrl + Shift +t ,REPEAT  ", "key Ctrl+Shift+T repeat"},
      {u"Key win+alt+ctrl+shift+F24", "key Ctrl+Shift+Alt+Win+F24"},
      // Modifiers alone are a chord (Win alone opens a desktop's menu).
      {u"key Win", "key Win"},
      {u"key Ctrl+Alt", "key Ctrl+Alt"},
      {u"key 0", "key 0"},
      {u"key VolumeMute, global", "key VolumeMute global"},
      {u"key mediaplaypause, focus", "key MediaPlayPause focus"},
      {u"key Ctrl+Right, window=VLC media player", "key Ctrl+Right window=VLC media player"},
      // A title with a comma is quoted; blanks around "=" do not count.
      {u"key PageDown, window = \"Foo, Bar\", post", "key PageDown window=Foo, Bar"},
      {u"click", "click"},
      {u"click, focus, window=TV", "click window=TV focus"},
      {u"click, global", "click global"},
      {u"dblclick, watched, focus", "dblclick watched focus"},
      {u"DblClick Watched", "dblclick watched"},
      // run: everything behind the word is the command line, but a last ", repeat".
      {u"run \"C:\\Program Files\\Guide\\guide.exe\" --today", "run \"C:\\Program Files\\Guide\\guide.exe\" --today"},
      {u"run notify-send a, b", "run notify-send a, b"},
      {u"run guide.exe --next , Repeat ", "run guide.exe --next repeat"},
      {u"run echo \"x, repeat\"", "run echo \"x, repeat\""},
      {u"none", "none"},
      {u"NONE", "none"},
      // Times: repeats paced, and the times of a hold and a double press, with any action.
      {u"key VolumeUp, repeat=400/120", "key VolumeUp repeat=400/120"},
      {u"key VolumeUp, Repeat = 0 / 60000, global", "key VolumeUp global repeat=0/60000"},
      {u"click, repeat=100/100", "click repeat=100/100"},
      {u"key Ctrl+S, after=800", "key Ctrl+S after=800"},
      {u"key F, within = 250", "key F within=250"},
      {u"shutdown, after=2000", "shutdown after=2000"},
      {u"none, within=1", "none within=1"},
      {u"run vol.exe +5, repeat = 0/200", "run vol.exe +5 repeat=0/200"},
      {u"run stop.exe --now, after=900", "run stop.exe --now after=900"},
      {u"run a.exe, x, within=300, repeat", "run a.exe, x repeat within=300"},
      {u"run echo after=5", "run echo after=5"},  // no comma: part of the command line
      {u"run echo x, afterwards=5", "run echo x, afterwards=5"},
  };
  for (const ParseRow& row : rows) {
    SCOPED_TRACE(Utf8(row.value));
    EXPECT_EQ(Describe(ParseAction(row.value)), row.parsed);
  }
}

TEST(ParseAction, ValuesThatCannotBeUsedSayWhy) {
  const Text tooLong = u"run " + Text(250, u'x');
  const std::vector<ParseRow> rows = {
      {u"", "error: no action given"},
      {u" \t ", "error: no action given"},
      {u"jump", "error: unknown action 'jump'"},
      {u"keys T", "error: unknown action 'keys'"},
      {u"key", "error: no key given"},
      {u"key , repeat", "error: no key given"},
      {u"key Ctl+T", "error: unknown key 'Ctl'"},
      {u"key Esc", "error: unknown key 'Esc'"},
      {u"key F25", "error: unknown key 'F25'"},
      {u"key Ctrl+", "error: incomplete key 'Ctrl+'"},
      {u"key A+B", "error: more than one key in 'A+B'"},
      {u"key Ctrl+ctrl+T", "error: 'ctrl' twice in 'Ctrl+ctrl+T'"},
      {u"key T, bounce", "error: unknown option 'bounce'"},
      {u"key T, focus, Global", "error: more than one delivery: 'focus' and 'Global'"},
      {u"key T, repeat, repeat", "error: 'repeat' given twice"},
      {u"key T,, repeat", "error: an empty option"},
      {u"key T,", "error: an empty option"},
      {u"key T, window=", "error: 'window=' needs a title"},
      {u"key T, window=A, window=B", "error: 'window=' given twice"},
      {u"key T, window=\"A, B", "error: an unclosed quote"},
      {u"key T, global, window=A",
       "error: 'global' input goes to whatever has the focus: 'window=' does not go with it"},
      {u"key T, watched", "error: 'watched' goes only with click and dblclick"},
      {u"dblclick watched, window=TV", "error: 'watched' and 'window=' both name the target"},
      {u"click watched, global", "error: 'global' input goes to whatever has the focus: 'watched' does not go with it"},
      {u"dblclick watched, watched", "error: 'watched' given twice"},
      {u"click here", "error: unexpected 'here' after 'click'"},
      {u"shutdown now", "error: unexpected 'now' after 'shutdown'"},
      {u"shutdown, repeat", "error: 'repeat' does not go with shutdown, which acts once per press"},
      {u"shutdown, focus", "error: 'focus' does not go with shutdown"},
      {u"none, window=TV", "error: 'window=TV' does not go with none"},
      {u"run", "error: no command line given"},
      {u"run , repeat", "error: no command line given"},
      {u"key V, repeat=400", "error: 'repeat=' needs DELAY/RATE in milliseconds (0 to 60000, then 1 to 60000)"},
      {u"key V, repeat=400/0", "error: 'repeat=' needs DELAY/RATE in milliseconds (0 to 60000, then 1 to 60000)"},
      {u"key V, repeat=-1/5", "error: 'repeat=' needs DELAY/RATE in milliseconds (0 to 60000, then 1 to 60000)"},
      {u"key V, repeat, repeat=1/2", "error: 'repeat' given twice"},
      {u"key V, repeat=1/2, repeat", "error: 'repeat' given twice"},
      {u"key V, after=0", "error: 'after=' needs a time in milliseconds from 1 to 60000"},
      {u"key V, after=60001", "error: 'after=' needs a time in milliseconds from 1 to 60000"},
      {u"key V, after=", "error: 'after=' needs a time in milliseconds from 1 to 60000"},
      {u"key V, within=1, within=2", "error: 'within=' given twice"},
      {u"run x.exe, after=soon", "error: 'after=' needs a time in milliseconds from 1 to 60000"},
      {u"run x.exe, repeat, repeat", "error: 'repeat' given twice"},
      {u"shutdown, repeat=1/1", "error: 'repeat' does not go with shutdown, which acts once per press"},
      {u"none, repeat=1/1", "error: 'repeat=1/1' does not go with none"},
      // The reader gives 254 characters at most: such a value may have lost its end.
      {tooLong.c_str(),
       "error: the value has 254 characters or more, the most the settings reader takes: it may have been cut"},
  };
  for (const ParseRow& row : rows) {
    SCOPED_TRACE(Utf8(row.value));
    EXPECT_EQ(Describe(ParseAction(row.value)), row.parsed);
  }
  EXPECT_EQ(Describe(ParseAction(u"run " + Text(249, u'x'))), "run " + std::string(249, 'x')) << "253 characters";
}

TEST(ChordStrokes, ModifiersGoDownInTheirOrderAroundTheKeyAndUpInReverse) {
  // Writes each stroke as + for down or - for up and the virtual key code, so "+17 -17" is Ctrl
  // pressed and released. value() throws if the text does not parse, which fails the test.
  auto strokes = [](const Text& value) {
    std::string text;
    for (const KeyInput& key : ChordStrokes(ParseAction(value).action.value().chord)) {
      text += (text.empty() ? "" : " ") + std::string(key.down ? "+" : "-") + std::to_string(key.virtualKey);
    }
    return text;
  };
  EXPECT_EQ(strokes(u"key Ctrl+T"), "+17 +84 -84 -17");  // the built-in "Top", message for message
  // Typed in another order, the modifiers still go down as Ctrl 17, Shift 16, Alt 18 and Win 91,
  // then T 84, and the releases mirror that.
  EXPECT_EQ(strokes(u"key T+Win+Shift+Alt+Ctrl"), "+17 +16 +18 +91 +84 -84 -91 -18 -16 -17");
  EXPECT_EQ(strokes(u"key Win"), "+91 -91");
  EXPECT_EQ(strokes(u"key VolumeUp"), "+175 -175");
}

TEST(ActionTableFind, TheSectionComesFirstThenTheBuiltInActionsByExactName) {
  ActionTable table;
  table.buttons[u"Up"] = *ParseAction(u"none").action;
  table.buttons[u"Red"] = *ParseAction(u"key R").action;
  EXPECT_EQ(Describe(*table.Find(u"Up")), "none");
  EXPECT_EQ(Describe(*table.Find(u"Red")), "key R");
  EXPECT_EQ(Describe(*table.Find(u"Down")), "key Down");
  EXPECT_EQ(table.Find(u"down"), nullptr);
  EXPECT_EQ(table.Find(u""), nullptr);
  // The built-in table, as the buttons have always acted.
  const std::vector<std::pair<const char16_t*, std::string>> builtIn = {
      {u"Left", "key Left repeat"}, {u"Right", "key Right repeat"}, {u"Up", "key Up"},   {u"Down", "key Down"},
      {u"Top", "key Ctrl+T"},       {u"OK", "dblclick watched"},    {u"Off", "shutdown"}};
  for (const auto& [name, action] : builtIn) EXPECT_EQ(Describe(*DefaultActionTable().Find(name)), action);
  EXPECT_EQ(DefaultActionTable().window, u"TV");
  EXPECT_TRUE(DefaultActionTable().buttons.empty());
}

class LoadActionTableTest : public ::testing::Test {
 protected:
  // Code table entries that differ only in name; they share one code because these tests turn on
  // the names.
  std::vector<CodeEntry> Codes(std::initializer_list<const char16_t*> names) {
    std::vector<CodeEntry> codes;
    for (const char16_t* name : names) codes.push_back({name, u"0101"});
    return codes;
  }

  sim::SimOs sim;
  // Declared after sim, so that it is undone before sim is destroyed.
  ScopedOs use{sim};
};

// The README's example, as a user copies it: the comments after the values are no part of them,
// and a title that holds a ';' written without a blank before it is said in the log.
TEST_F(LoadActionTableTest, CommentsAfterValuesAreNoPartOfThemAndASemicolonInATitleIsSaid) {
  sim.SetFile(kSettings,
              "[Actions]\r\n"
              "Window=TV ; the window the keys go to\r\n"
              "Pause=none ; this button does nothing\r\n"
              "Mute=key VolumeMute, global\t; wherever the focus is\r\n"
              "Guide=run guide.exe --today ; the programme\r\n"
              "Info=key I, window=Kodi;main\r\n");
  LoadedActions loaded = LoadActionTable(Codes({u"Pause", u"Mute", u"Guide", u"Info"}));
  EXPECT_EQ(loaded.table.window, u"TV");
  ASSERT_TRUE(loaded.table.buttons.count(u"Pause"));
  EXPECT_EQ(loaded.table.buttons.at(u"Pause").kind, ActionKind::kNone);
  EXPECT_EQ(loaded.table.buttons.at(u"Mute").delivery, Delivery::kGlobal);
  EXPECT_EQ(loaded.table.buttons.at(u"Guide").commandLine, u"guide.exe --today");
  EXPECT_EQ(loaded.table.buttons.at(u"Info").window, Text(u"Kodi;main"));
  EXPECT_EQ(loaded.log,
            std::vector<Text>{u"[Actions] Info: the title 'Kodi;main' holds a ';', which is taken as part of it\r\n"});
}

TEST_F(LoadActionTableTest, WithoutTheSectionNothingIsReadAndTheBuiltInTableStays) {
  // No file at all, a section with a similar name, and an Actions section with nothing but a
  // comment. The empty string comes first because the sim keeps a file from one pass to the next.
  for (const char* file : {"", "[Codes]\r\n0=0101;Up\r\n[Action]\r\nUp=none\r\n", "[Actions]\r\n; Up=none\r\n"}) {
    sim.ClearCalls();
    if (*file != '\0') sim.SetFile(kSettings, file);
    LoadedActions loaded = LoadActionTable(Codes({u"Up", u"Top"}));
    EXPECT_EQ(sim.Count("GetPrivateProfileStringA"), 0u) << file;
    // The key names are asked for once, and without names there is no value to read.
    EXPECT_EQ(sim.Count("ProfileKeyNames"), 1u);
    EXPECT_TRUE(loaded.log.empty());
    EXPECT_EQ(loaded.table.window, u"TV");
    EXPECT_TRUE(loaded.table.buttons.empty());
  }
}

TEST_F(LoadActionTableTest, KeysAreReadAsEveryKeyAndWhatCannotBeUsedIsLoggedOnceInFileOrder) {
  sim.SetFile(kSettings,
              "[Codes]\r\nMax=0\r\n"
              "[Actions]\r\n"
              "Window = \"Kodi\"\r\n"
              "Top=key Ctl+T\r\n"
              "; Guide=shutdown\r\n"
              "guide = run 'guide' --today\r\n"
              "Red=\r\n"
              "Blue=nonsense\r\n"
              "Yellow=key Y\r\n"
              "TOP=key Ctrl+T\r\n"  // a second key of that name: only the first counts
              "Mute=key VolumeMute, global\r\n"
              "[Actions]\r\n"
              "Green=key G\r\n");  // a second section of that name: not read
  // "Guide" twice in the code table (two remotes), "mute" and "Mute" two buttons of one key.
  LoadedActions loaded =
      LoadActionTable(Codes({u"Top", u"Guide", u"Red", u"Blue", u"Guide", u"Mute", u"mute", u"Green", u"Up"}));
  EXPECT_EQ(loaded.log,
            (std::vector<Text>{u"[Actions] Top: unknown key 'Ctl'\r\n", u"[Actions] Red: no action given\r\n",
                               u"[Actions] Blue: unknown action 'nonsense'\r\n",
                               u"[Actions] Yellow: no button of that name in [Codes]\r\n"}));
  EXPECT_EQ(loaded.table.window, u"Kodi");
  std::vector<std::string> table;
  for (const auto& [name, action] : loaded.table.buttons) table.push_back(Utf8(name) + ": " + Describe(action));
  EXPECT_EQ(table, (std::vector<std::string>{"Blue: none", "Guide: run 'guide' --today", "Mute: key VolumeMute global",
                                             "Red: none", "Top: none", "mute: key VolumeMute global"}));
  // One read per key of the section, through the same reader as every other key.
  std::vector<std::string> reads;
  for (const sim::Call& call : sim.CallsNamed("GetPrivateProfileStringA")) reads.push_back(call.args);
  const std::string tail = ", , 255, " + std::string(kSettings);
  EXPECT_EQ(reads, (std::vector<std::string>{"Actions, Window" + tail, "Actions, Top" + tail, "Actions, guide" + tail,
                                             "Actions, Red" + tail, "Actions, Blue" + tail, "Actions, Yellow" + tail,
                                             "Actions, Mute" + tail}));
  EXPECT_EQ(sim.CallsNamed("CommandLineProblem").size(), 1u);
}

TEST_F(LoadActionTableTest, ACommandLineTheSystemCannotSplitAndAnEmptyWindowAreLogged) {
  sim.SetFile(kSettings, "[Actions]\r\nWindow=\r\nGuide=run guide 'today\r\nInfo=run info\r\n");
  sim.programs.commandLineProblem = [](const std::string& line) {
    return line.find('\'') != std::string::npos ? std::string("an unclosed quote") : std::string();
  };
  LoadedActions loaded = LoadActionTable(Codes({u"Guide", u"Info"}));
  EXPECT_EQ(loaded.log, (std::vector<Text>{u"[Actions] Window: no title given; key and click actions go to 'TV'\r\n",
                                           u"[Actions] Guide: an unclosed quote in the command line\r\n"}));
  EXPECT_EQ(loaded.table.window, u"TV");
  EXPECT_EQ(Describe(loaded.table.buttons.at(u"Guide")), "none");
  EXPECT_EQ(Describe(loaded.table.buttons.at(u"Info")), "run info");
}

std::string Describe(const TimedAction& timed) {
  return Describe(timed.action) + " " + std::to_string(timed.ms) + " ms";
}

template <typename Map>
std::vector<std::string> Listed(const Map& map) {
  std::vector<std::string> out;
  for (const auto& [name, action] : map) out.push_back(Utf8(name) + ": " + Describe(action));
  return out;
}

// NAME:hold and NAME:double beside NAME: their times, their errors, and a "repeat" that a hold
// takes the place of.
TEST_F(LoadActionTableTest, HoldAndDoubleKeysBindTheirButtonsAndWhatCannotBeUsedIsLogged) {
  sim.SetFile(kSettings,
              "[Actions]\r\n"
              "Play=key Space, repeat\r\n"
              "Play:hold=key Ctrl+S, after=800\r\n"
              "play:DOUBLE = key F\r\n"
              "Stop:hold=key X, repeat\r\n"
              "Stop:long=key X\r\n"
              "Stop=key S, after=100\r\n"
              "Stop:double=key D, after=100\r\n"
              "Info:double=run info.exe, within=250\r\n"
              "Green:hold=key G\r\n");
  LoadedActions loaded = LoadActionTable(Codes({u"Play", u"Stop", u"Info"}));
  EXPECT_EQ(loaded.log, (std::vector<Text>{
                            u"[Actions] Stop:hold: 'repeat' does not go with a hold, which acts once\r\n",
                            u"[Actions] Stop:long: unknown press 'long': ':hold' or ':double'\r\n",
                            u"[Actions] Stop: 'after=' goes only with a NAME:hold key\r\n",
                            u"[Actions] Stop:double: 'after=' goes only with a NAME:hold key\r\n",
                            u"[Actions] Green:hold: no button of that name in [Codes]\r\n",
                            u"[Actions] Play: 'repeat' has no effect: a held Play is Play:hold\r\n",
                        }));
  EXPECT_EQ(Listed(loaded.table.buttons), (std::vector<std::string>{"Play: key Space repeat", "Stop: none"}));
  EXPECT_EQ(Listed(loaded.table.holds), (std::vector<std::string>{"Play: key Ctrl+S 800 ms", "Stop: none 600 ms"}));
  EXPECT_EQ(Listed(loaded.table.doubles),
            (std::vector<std::string>{"Info: run info.exe 250 ms", "Play: key F 350 ms", "Stop: none 350 ms"}));
}

// Sections "Actions.NAME": what each binds, what matches it, and the lines of what cannot be used.
TEST_F(LoadActionTableTest, ProgramSectionsAreReadInFileOrderAndWhatCannotBeUsedIsLogged) {
  sim.SetFile(kSettings,
              "[Actions]\r\nUp=key Up\r\n"
              "[Actions.vlc]\r\nProgram=vlc.exe\r\nUp=key K, repeat=300/100\r\nPlay:hold=key S, after=900\r\n"
              "Window=Kodi\r\n"
              "[Actions.empty]\r\nUp=key E\r\n"
              "[actions.Browser]\r\nTitle = * - Firefox\r\nProgram=\r\nUp=key Spce\r\nPlay=key P, window=TV\r\n"
              "[Actions.vlc]\r\nUp=key Q\r\n"  // a second section of that name: not read
              "[Actionsvlc]\r\nTitle=x\r\n");  // not a program's section
  LoadedActions loaded = LoadActionTable(Codes({u"Up", u"Play"}));
  EXPECT_EQ(loaded.log, (std::vector<Text>{
                            u"[Actions.vlc] Window: a program's actions go to the window in front; give window= to "
                            u"an action\r\n",
                            u"[Actions.empty]: no Program= or Title=\r\n",
                            u"[actions.Browser] Program: nothing given to match\r\n",
                            u"[actions.Browser] Up: unknown key 'Spce'\r\n",
                        }));
  EXPECT_EQ(Listed(loaded.table.buttons), std::vector<std::string>{"Up: key Up"});
  ASSERT_EQ(loaded.table.programs.size(), 2u);
  const ProgramActions& vlc = loaded.table.programs[0];
  EXPECT_EQ(vlc.section, u"Actions.vlc");
  EXPECT_EQ(vlc.program, Text(u"vlc.exe"));
  EXPECT_FALSE(vlc.title.has_value());
  EXPECT_EQ(Listed(vlc.buttons), std::vector<std::string>{"Up: key K repeat=300/100 front"});
  EXPECT_EQ(Listed(vlc.holds), std::vector<std::string>{"Play: key S front 900 ms"});
  const ProgramActions& browser = loaded.table.programs[1];
  EXPECT_EQ(browser.title, Text(u"* - Firefox"));
  EXPECT_FALSE(browser.program.has_value());
  EXPECT_EQ(Listed(browser.buttons), (std::vector<std::string>{"Play: key P window=TV front", "Up: none front"}));
}

TEST(ProgramActionsMatch, TheProgramAndTheTitlePatternMatchLetterCaseAside) {
  struct Row {
    const char16_t* title;
    const char16_t* pattern;
    bool matches;
  };
  const std::vector<Row> patterns = {
      {u"Song - VLC media player", u"* - VLC media player", true},
      {u"Song - VLC media player", u"* - vlc MEDIA player", true},
      {u"Song - VLC media player", u"* - VLC", false},  // the whole title
      {u"abcabd", u"*abd", true},                       // the star takes more on a mismatch
      {u"abc", u"a?c", true},
      {u"ac", u"a?c", false},
      {u"xyz", u"x*z*", true},
      {u"", u"*", true},
      {u"", u"", true},
      {u"a", u"", false},
      {u"ÉCRAN", u"écran", true},
      {u"a*b", u"a*b", true},
      {u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", u"*a*a*a*a*a*a*a*c", false},
  };
  for (const Row& row : patterns) {
    EXPECT_EQ(TitleMatchesPattern(row.title, row.pattern), row.matches)
        << Utf8(row.title) << " against " << Utf8(row.pattern);
  }

  ProgramActions vlc;
  vlc.program = u"VLC.exe";
  ProgramActions film;
  film.title = u"*Film*";
  ProgramActions both = vlc;
  both.title = film.title;
  const ForegroundWindowInfo player{7, u"A Film - VLC", u"vlc.EXE"};
  const ForegroundWindowInfo browser{8, u"Film reviews", u"firefox-esr"};
  EXPECT_TRUE(vlc.Matches(player));
  EXPECT_FALSE(vlc.Matches(browser));
  EXPECT_TRUE(film.Matches(browser));
  EXPECT_TRUE(both.Matches(player));
  EXPECT_FALSE(both.Matches(browser));
  EXPECT_FALSE(film.Matches({0, u"Film", u""})) << "no window in front";
  ActionTable table;
  table.programs = {vlc, film};
  EXPECT_EQ(table.ProgramFor(player), &table.programs[0]);
  EXPECT_EQ(table.ProgramFor(browser), &table.programs[1]);
  EXPECT_EQ(table.ProgramFor({9, u"Mail", u"mail"}), nullptr);
}

}  // namespace
}  // namespace irdesk
