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

}  // namespace qel::win32
