// irdesk: the program's entry. The main window's load runs the whole program.
#include <memory>

#include "app/frm_main.h"
#include "platform/os.h"

int main() {
  const std::unique_ptr<irdesk::OsServices> os = irdesk::CreateNativeOs();
  const irdesk::ScopedOs installed(*os);
  irdesk::FrmMain form;
  form.CreateMainWindow();
  form.Form_Load();
  return 0;
}
