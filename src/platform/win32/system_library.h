#pragma once
// System DLLs that are not on Windows' known-DLL list are never imported at
// link time and never loaded by bare name: Setup usually runs elevated from a
// Downloads folder, where a planted version.dll would otherwise be picked up.
#include <mutex>
#include <string>

#include "platform/win32/windows_api.h"

namespace qel::win32 {

// Full path of the system folder (GetSystemDirectoryW), no trailing backslash.
std::wstring SystemFolder();

// Loads `name` from the system folder by its full path (SysWOW64 for the
// 32-bit build on 64-bit Windows); null on failure.
HMODULE LoadSystemLibrary(const wchar_t* name);

// Restricts the process's DLL search to the system folder where Windows
// offers that, and drops the current folder from it. Program entries call
// this first thing.
void RestrictDllSearch();

// Looks up an export and casts it to the function type F; null when missing.
template <typename F>
F GetProc(HMODULE module, const char* name) {
  if (!module) return nullptr;
  // Through a generic function pointer: FARPROC does not convert to F directly.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// A system DLL loaded on first use and freed with the object.
class SystemLibrary {
 public:
  explicit SystemLibrary(const wchar_t* name) : name_(name) {}
  ~SystemLibrary() {
    if (module_) FreeLibrary(module_);
  }
  SystemLibrary(const SystemLibrary&) = delete;
  SystemLibrary& operator=(const SystemLibrary&) = delete;

  HMODULE module() {
    std::call_once(once_, [this] { module_ = LoadSystemLibrary(name_); });
    return module_;
  }
  template <typename F>
  F Get(const char* proc) {
    return GetProc<F>(module(), proc);
  }

 private:
  const wchar_t* name_;
  std::once_flag once_;
  HMODULE module_ = nullptr;
};

}  // namespace qel::win32
