// The product's uninstaller (Uninstall-<name>.exe in the program folder):
// carries out the uninstall definition file named on its command line and
// ends with 0 (removed), 1 (the user said no, also to the elevation prompt)
// or 2 (not everything could be undone, or the file was refused as changed
// or incomplete and nothing was removed; the log in the temp folder says
// what and why). As QELExtraProc.exe with "/PROCREG:" it registers the
// files in use that a restart replaced (0 done, 2 some counts are left for a
// later run, 3 the folder was refused).
#include "platform/win32/windows_api.h"

#include "core/setup_context.h"
#include "platform/win32/system_library.h"
#include "platform/win32/win32_platform.h"
#include "uninstall/in_use_registration.h"
#include "uninstall/uninstaller.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace qel;
  win32::RestrictDllSearch();
  auto windows = win32::CreateWin32Platform();
  Platform os = windows->platform();
  SetupState state;
  SetupContext ctx{state, os};
  UninstallOptions options = ParseUninstallCommandLine(os.system.GetCommandLine());
  if (options.placeAclTool) ExitProcess(UINT(PlaceAclTool(ctx, options)));
  if (options.processRegistration) ExitProcess(UINT(ProcessInUseRegistration(ctx, options)));
  auto confirm = [&](const ustring& question, const ustring& caption) {
    return os.dialogs.ShowMessageBox(question, caption, MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND, u"", 0) ==
           IDYES;
  };
  int exitCode = RunUninstall(ctx, options, confirm);
  ExitProcess(UINT(exitCode));
}
