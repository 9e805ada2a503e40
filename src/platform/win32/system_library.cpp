#include "platform/win32/system_library.h"

#include <string>

namespace qel::win32 {

std::wstring SystemFolder() {
  std::wstring folder(MAX_PATH, L'\0');
  for (;;) {
    UINT n = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (n == 0) return {};
    if (n < folder.size()) {
      folder.resize(n);
      break;
    }
    folder.resize(n);
  }
  while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  return folder;
}

namespace {

// The folder holding the DLLs of this program's own bitness. A 32-bit
// program on 64-bit Windows names SysWOW64 directly, so that a load still
// works while file-system redirection is switched off.
std::wstring LibraryFolder() {
#ifndef _WIN64
  using GetSystemWow64DirectoryWFn = UINT(WINAPI*)(LPWSTR, UINT);
  auto getWow64Folder =
      GetProc<GetSystemWow64DirectoryWFn>(GetModuleHandleW(L"kernel32.dll"), "GetSystemWow64DirectoryW");
  wchar_t folder[MAX_PATH + 1];
  UINT n = getWow64Folder ? getWow64Folder(folder, MAX_PATH + 1) : 0;
  if (n > 0 && n <= MAX_PATH) {
    std::wstring wow64(folder, n);
    while (!wow64.empty() && wow64.back() == L'\\') wow64.pop_back();
    return wow64;
  }
#endif
  return SystemFolder();
}

}  // namespace

HMODULE LoadSystemLibrary(const wchar_t* name) {
  std::wstring folder = LibraryFolder();
  if (folder.empty()) return nullptr;
  std::wstring path = folder + L"\\" + name;
  // With a full path, the altered search order also resolves the DLL's own
  // imports from the system folder first.
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void RestrictDllSearch() {
  SetDllDirectoryW(L"");
  // Windows 8, or Windows 7 with KB2533623; older systems keep the
  // SetDllDirectory protection only.
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  auto setDefault =
      GetProc<SetDefaultDllDirectoriesFn>(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories");
  if (setDefault) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace qel::win32
