// Setup.exe: the entry creates the platform, the state record and the
// windows, runs the startup sequence from the welcome form's load, and ends
// the process with ExitCode whenever Setup ends.
#include "platform/win32/windows_api.h"

#include <commctrl.h>

#include "checks/windows_identity.h"
#include "control/end_of_run.h"
#include "control/startup.h"
#include "core/end_setup.h"
#include "platform/win32/system_library.h"
#include "platform/win32/win32_platform.h"
#include "ui/win32/close_process_window.h"
#include "ui/win32/notice_window.h"
#include "ui/win32/welcome_window.h"
#include "ui/win32/wizard_window.h"

namespace {

using namespace qel;

// Common controls 6 (through the manifest) with the extended combo box.
void LoadCommonControls() {
  using InitEx = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  HMODULE comctl = LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!comctl) comctl = win32::LoadSystemLibrary(L"comctl32.dll");
  if (auto init = win32::GetProc<InitEx>(comctl, "InitCommonControlsEx")) {
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES | ICC_USEREX_CLASSES};
    init(&icc);
  }
}

[[noreturn]] void EndProcess(SetupContext& ctx, int exitCode) {
  CleanUpAtEnd(ctx);
  ExitProcess(UINT(exitCode));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  win32::RestrictDllSearch();
  LoadCommonControls();

  auto windows = win32::CreateWin32Platform();
  SetupState state;
  win32::WelcomeForm welcome;
  win32::NoticeWindow notice;
  win32::WindowFrontEnds frontEnds;
  win32::CloseProcessWindow closeProcess;
  SetupUi ui{notice, welcome, frontEnds, &closeProcess};
  UiContext ctx{{state, windows->platform()}, ui};
  // The final message of a patch that needs a restart restarts Windows on
  // OK unless the user ticks "do not restart".
  notice.restartWindows = [&] { RestartWindows(ctx); };
  Startup startup(ctx);
  frontEnds.Attach(ctx, [&](int exitCode) { EndProcess(ctx, exitCode); }, [&] { startup.InitialLoad(); });

  welcome.onFadeTick = [&] { startup.OnFadeTick(); };
  welcome.onStartTick = [&] { startup.OnStartTick(); };
  welcome.onEnded = [&](int exitCode) { EndProcess(ctx, exitCode); };
  // Closing the welcome window before a front end shows cancels Setup.
  welcome.onClose = [&] { EndSetupWith(state, 22); };

  try {
    startup.FormLoad();
  } catch (const SetupEnded& end) {
    EndProcess(ctx, end.exitCode);
  }

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (frontEnds.PreTranslate(message)) continue;
    if (IsDialogMessageW(GetAncestor(message.hwnd, GA_ROOT), &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  EndProcess(ctx, state.ExitCode);
}
