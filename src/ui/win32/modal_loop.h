#pragma once
// The message loop of a modal window of Setup's own.
#include "platform/win32/windows_api.h"

namespace qel::win32 {

// Shows `window` over `owner` (disabled meanwhile, null for none) with the
// focus on `focus`, and serves the messages until `answered` turns true.
// The owner is enabled again before the window is destroyed, so that it
// takes the activation back; a WM_QUIT met on the way is posted again for
// the program's own loop.
inline void RunModal(HWND window, HWND owner, HWND focus, const bool& answered) {
  if (owner) EnableWindow(owner, FALSE);
  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
  SetFocus(focus);
  MSG message;
  while (!answered) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(int(message.wParam));
      break;
    }
    if (got == -1) break;
    if (IsDialogMessageW(window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (owner) EnableWindow(owner, TRUE);
  DestroyWindow(window);
}

}  // namespace qel::win32
