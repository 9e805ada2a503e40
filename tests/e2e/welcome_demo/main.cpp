// qel_welcome_demo: shows Setup's welcome window as the startup does, with a
// language font given on the command line, for the end-to-end tests.
//   qel_welcome_demo <title> <face> <charset> <english 0|1> [late]
// The title and the language font are given before the caption is set and
// the window shows, as the startup gives them; `late` gives the font after
// the window shows instead. Once the window shows, the demo prints the font
// the caption got as "face|points|weight|charset"; when the user closes the
// window, it ends with the exit code Setup would end with. 120 for a usage
// error.
#include "platform/win32/windows_api.h"

#include <cstdio>
#include <string>

#include "core/setup_state.h"
#include "platform/win32/system_library.h"
#include "platform/win32/wide.h"
#include "ui/win32/welcome_window.h"

namespace {

using namespace qel;

// What the window's caption shows in: the font the label was given.
std::string LabelFont(HWND window) {
  HWND label = FindWindowExW(window, nullptr, L"STATIC", nullptr);
  HFONT font = label ? reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)) : nullptr;
  LOGFONTW lf = {};
  if (!font || !GetObjectW(font, sizeof(lf), &lf)) return "no font";
  HDC dc = GetDC(label);
  const int points = MulDiv(lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight, 72, GetDeviceCaps(dc, LOGPIXELSY));
  ReleaseDC(label, dc);
  return ToUtf8(win32::U(lf.lfFaceName)) + "|" + std::to_string(points) + "|" + std::to_string(lf.lfWeight) + "|" +
         std::to_string(lf.lfCharSet);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  win32::RestrictDllSearch();
  if (argc != 5 && !(argc == 6 && std::wstring(argv[5]) == L"late")) return 120;
  SetupState state;
  state.LanguageFont = win32::U(argv[2]);
  state.LanguageCharset = int16_t(_wtoi(argv[3]));
  state.LanguageIsEnglish = std::wstring(argv[4]) == L"1";
  const bool late = argc == 6;

  win32::WelcomeForm welcome;
  welcome.onEnded = [](int exitCode) { ExitProcess(UINT(exitCode)); };
  welcome.SetIcon();
  welcome.SetTitle(win32::U(argv[1]));
  if (!late) welcome.ApplyLanguageFont(state);
  welcome.SetCaption(u"Welcome to\r\nWidget Box 2.0", 24);
  welcome.SetBackground(231, 228, 215);
  welcome.Show();
  if (late) welcome.ApplyLanguageFont(state);
  std::printf("%s\n", LabelFont(welcome.hwnd()).c_str());
  std::fflush(stdout);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
