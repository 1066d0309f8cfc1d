// A stand-in for the programs of "run" actions in the end-to-end tests: it appends one line to the
// record file named by IRDESK_RUN_RECORD and ends with exit code 0. The line holds the two
// variables irdesk gives and the arguments as this program received them:
//   button=NAME repeat=COUNT args=[first][second]...
// A variable that is not set shows as "-".
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* record = std::getenv("IRDESK_RUN_RECORD");
  if (record == nullptr || record[0] == '\0') return 2;
  auto variable = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "-";
  };
  // Appended piece by piece: GCC 12's optimiser mistakes "text" + std::string for an overlap.
  std::string line = "button=";
  line += variable("IRDESK_BUTTON");
  line += " repeat=";
  line += variable("IRDESK_REPEAT");
  line += " args=";
  for (int i = 1; i < argc; ++i) {
    line += '[';
    line += argv[i];
    line += ']';
  }
  line += '\n';
  // One write in append mode: lines of programs that run at the same time do not mix.
  std::FILE* file = std::fopen(record, "ab");
  if (file == nullptr) return 1;
  bool ok = std::fwrite(line.data(), 1, line.size(), file) == line.size();
  ok = std::fclose(file) == 0 && ok;
  return ok ? 0 : 1;
}
