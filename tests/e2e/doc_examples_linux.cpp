// Every ini example of the documentation works when copied: each ```ini block of README.md and
// docs/, and the example Settings.ini that the packages install, is loaded by the real irdesk
// (headless, without a receiver) and gives no log line at all. A block meant to show errors says
// so in its first line ("; This block shows errors"), and then gives exactly the lines of the
// ```text block that follows it on its page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/linux_irdesk_fixture.h"
#include "tests/e2e/process.h"

namespace irdesk::e2e {
namespace {

struct Example {
  std::string where;                  // file:line
  std::string settings;               // the block, CR LF line ends, as an editor on Windows would save it
  std::optional<std::string> errors;  // the log it must give instead of none
};

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string WithCrLf(const std::string& lines) {
  std::string out;
  for (char c : lines) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The ```ini blocks of a Markdown page, each with the ```text block after it when it shows errors.
std::vector<Example> BlocksOf(const std::filesystem::path& page) {
  std::vector<Example> examples;
  std::istringstream text(ReadText(page));
  std::string line;
  int number = 0;
  std::optional<Example> open;           // an ini block being read
  std::optional<std::string> textBlock;  // a text block being read, for the last errors block
  while (std::getline(text, line)) {
    ++number;
    if (open) {
      if (line == "```") {
        if (open->settings.rfind("; This block shows errors", 0) == 0) open->errors = "";  // given by the text block
        examples.push_back(*open);
        open.reset();
      } else {
        open->settings += line + "\n";
      }
    } else if (textBlock) {
      if (line == "```") {
        if (!examples.empty() && examples.back().errors && examples.back().errors->empty()) {
          examples.back().errors = *textBlock;
        }
        textBlock.reset();
      } else {
        *textBlock += line + "\n";
      }
    } else if (line == "```ini") {
      open = Example{page.filename().string() + ":" + std::to_string(number), "", std::nullopt};
    } else if (line == "```text") {
      textBlock = "";
    }
  }
  for (Example& example : examples) example.settings = WithCrLf(example.settings);
  return examples;
}

class DocExamplesTest : public LinuxIrdeskTest {
 protected:
  // What irdesk logs at start-up on these settings, up to its receiver's start.
  std::string StartUpLog(const std::string& settings) {
    WriteSettings(settings);
    auto irdesk = StartIrdesk({{"DISPLAY", ""}});  // no irsim serves its receiver: none is found
    const std::string end = " Device not found.\n";
    std::string log;
    WaitUntil(
        [&] {
          log = irdesk->RestOfStdout();
          return log.size() >= end.size() && log.compare(log.size() - end.size(), end.size(), end) == 0;
        },
        5000ms);
    kill(irdesk->pid(), SIGKILL);  // only the start-up matters here
    irdesk->Wait();
    if (log.size() >= end.size() && log.compare(log.size() - end.size(), end.size(), end) == 0) {
      log.resize(log.size() - end.size());
    } else {
      log += "(no receiver start)";
    }
    return log;
  }
};

TEST_F(DocExamplesTest, EveryIniExampleLoadsAsTheDocumentationSays) {
  const std::filesystem::path root = IRDESK_SOURCE_DIR;
  std::vector<Example> examples = BlocksOf(root / "README.md");
  for (const auto& page : std::filesystem::directory_iterator(root / "docs")) {
    if (page.path().extension() != ".md") continue;
    for (Example& example : BlocksOf(page.path())) examples.push_back(example);
  }
  ASSERT_GE(examples.size(), 5u) << "the pages hold no examples";
  examples.push_back({"packaging/Settings.ini", ReadText(root / "packaging/Settings.ini"), std::nullopt});
  // A port of the examples may be taken on this machine: any free port is as good a value.
  const std::regex tcp("Tcp=[0-9]+");
  for (Example& example : examples) {
    SCOPED_TRACE(example.where);
    example.settings = std::regex_replace(example.settings, tcp, "Tcp=" + std::to_string(FreeLoopbackPort()));
    ASSERT_TRUE(!example.errors || !example.errors->empty())
        << "a block that shows errors needs the text block of them";
    const std::string log = StartUpLog(example.settings);
    EXPECT_EQ(log, example.errors.value_or("")) << example.settings;
  }
}

}  // namespace
}  // namespace irdesk::e2e
