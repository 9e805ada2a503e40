// The intermediary program (QELIntermediary.exe): started by a no-consent
// link, it runs the link's hidden task, which starts the program elevated
// without a consent prompt. No window of its own; the exit code says what
// happened (companions/intermediary.h).
#include "platform/win32/windows_api.h"

#include "companions/intermediary.h"
#include "core/setup_context.h"
#include "platform/win32/system_library.h"
#include "platform/win32/win32_platform.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace qel;
  win32::RestrictDllSearch();
  auto windows = win32::CreateWin32Platform();
  Platform os = windows->platform();
  SetupState state;
  SetupContext ctx{state, os};
  int exitCode = RunIntermediary(ctx, ParseIntermediaryCommand(os.system.GetCommandLine()));
  ExitProcess(UINT(exitCode));
}
