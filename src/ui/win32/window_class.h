#pragma once
// Registering the window classes of Setup's own windows.
#include "platform/win32/windows_api.h"

namespace qel::win32 {

// Registers a class of this program with its icon APPICO1, the cursor and
// the background given (null: the window paints its background itself).
// Registering a class twice is harmless: the second call fails quietly.
inline void RegisterOwnWindowClass(const wchar_t* name, WNDPROC procedure, LPCWSTR cursor, HBRUSH background) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = procedure;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, cursor);
  wc.hIcon = LoadIconW(instance, L"APPICO1");
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  RegisterClassExW(&wc);
}

// The window procedure of a form object that CreateWindowExW was given as
// its creation parameter: the messages of the form's own window go to its
// Handle, the rest to DefWindowProcW. The form makes this its friend.
template <typename Form>
LRESULT CALLBACK FormWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* form = reinterpret_cast<Form*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (form) {
    if (!form->hwnd_) form->hwnd_ = hwnd;
    if (form->hwnd_ == hwnd) return form->Handle(message, wParam, lParam);
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace qel::win32
