// irdesk: the program's entry. The main window's load runs the whole program.
#include <memory>
#include <vector>

#include "app/app_title.h"
#include "app/command_line.h"
#include "app/frm_main.h"
#include "platform/os.h"
#include "settings/ini.h"

int main(int argc, char** argv) {
  const std::unique_ptr<irdesk::OsServices> os = irdesk::CreateNativeOs();
  const irdesk::ScopedOs installed(*os);

  // File names as the system's bytes (the ANSI code page), which the file calls take back.
  std::vector<irdesk::Text> args;
  for (int i = 1; i < argc; ++i) args.push_back(os->text.FromAnsi(argv[i]));
  const irdesk::CommandLine line = irdesk::ParseCommandLine(args);
  if (!line.ok) {
    os->window.MessageBox(line.error + u"\r\n" + irdesk::kUsage, irdesk::kAppTitle, irdesk::BoxKind::kError);
    return irdesk::kExitBadCommandLine;
  }
  if (line.help || line.version) {
    os->instance.ShowText(line.help ? irdesk::HelpText() : irdesk::VersionText(), irdesk::kAppTitle);
    return 0;
  }
  // Absolute now: a relative name would be found elsewhere by the profile calls (Windows looks
  // for it in its own folder).
  if (!line.settingsFile.empty()) irdesk::UseSettingsFile(os->folders.AbsolutePath(line.settingsFile));

  irdesk::FrmMain form;
  if (line.learnName) {
    // A button's name as it was typed (UTF-8 from a Linux terminal, UTF-16 on Windows): the same
    // arguments, read as text.
    const irdesk::CommandLine typed = irdesk::ParseCommandLine(os->instance.ProgramArguments());
    form.LearnOnce(typed.learnName.value_or(*line.learnName));
  }
  form.CreateMainWindow();
  form.Form_Load();
  // The window closes as learning ends: the result stays before the user's eyes until this box is
  // closed (a command shell does not wait for a windowed program, so its exit code goes unseen).
  if (line.learnName && !form.LearningOutcome().empty())
    os->window.MessageBox(form.LearningOutcome(), irdesk::kAppTitle,
                          form.ExitCode() == 0 ? irdesk::BoxKind::kInformation : irdesk::BoxKind::kWarning);
  return form.ExitCode();
}
