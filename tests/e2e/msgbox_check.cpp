// A window for the harness check: a message box with a Unicode caption and a
// two-line text. OK ends the program with exit code 7, anything else with 1.
// With the argument "crash" it writes through a null pointer instead, to show
// that a crash ends the program rather than leaving it waiting on a debugger.
#include <windows.h>

#include <cwchar>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR cmdLine, int) {
  if (cmdLine && wcscmp(cmdLine, L"crash") == 0) {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }
  const int answer = MessageBoxW(nullptr, L"Line one\r\nLine two", L"Harness Check \u2713", MB_OK);
  return answer == IDOK ? 7 : 1;
}
