/*
 * Finds shell special folders and the Windows and system folders as a 32-bit program sees them.
 * ShellFolder turns a CSIDL into an item list and PathOfItemList turns that into text, using the
 * sized call when shell32 exports it. FolderFromCall grows a buffer until a directory call fits.
 */
#include "platform/win32/shell_folders.h"

#include <shlobj.h>

#include <vector>

#include "platform/bitness.h"
#include "platform/win32/system_library.h"
#include "platform/win32/wide.h"

namespace qel::win32 {

namespace {

// Paths of the shell may be longer than MAX_PATH; SHGetPathFromIDListEx
// (Windows Vista and later) takes a buffer size, the older call assumes
// MAX_PATH.
constexpr DWORD kShellPathChars = 2048;

ustring PathOfItemList(LPCITEMIDLIST pidl) {
  using PathFromIdListExFn = BOOL(WINAPI*)(LPCITEMIDLIST, PWSTR, DWORD, int);
  static const auto pathFromIdListEx =
      GetProc<PathFromIdListExFn>(GetModuleHandleW(L"shell32.dll"), "SHGetPathFromIDListEx");
  std::vector<wchar_t> buffer(kShellPathChars, L'\0');
  BOOL ok = pathFromIdListEx ? pathFromIdListEx(pidl, buffer.data(), kShellPathChars, 0)
                             : SHGetPathFromIDListW(pidl, buffer.data());
  if (!ok) return {};
  // Forces a NUL into the last slot so a path that fills the buffer still ends.
  buffer.back() = L'\0';
  return U(buffer.data());  // cut at the first NUL
}

template <typename Call>
ustring FolderFromCall(Call call) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    UINT n = call(buffer.data(), static_cast<UINT>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return RemoveTrailingBackslash(U(buffer.data(), n));
    // A too-small buffer makes the call return the size needed including the NUL, so the next pass
    // fits. Example: a 300-character folder and a 261-character buffer return 301.
    buffer.resize(n);
  }
}

}  // namespace

ustring ShellFolder(int csidl) {
#ifdef _WIN64
  // The x86-64 build maps the CSIDL to its 32-bit-view counterpart.
  csidl = Csidl32BitView(csidl);
#endif
  LPITEMIDLIST pidl = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &pidl)) || !pidl) return {};
  ustring path = PathOfItemList(pidl);
  CoTaskMemFree(pidl);
  return path;
}

ustring WindowsDirectory() {
  return FolderFromCall([](wchar_t* b, UINT n) { return GetWindowsDirectoryW(b, n); });
}

ustring SystemDirectory() {
  return FolderFromCall([](wchar_t* b, UINT n) { return GetSystemDirectoryW(b, n); });
}

ustring EnvironmentNameForView(const ustring& name) {
#ifdef _WIN64
  return EnvironmentName32BitView(name);
#else
  return name;
#endif
}

}  // namespace qel::win32
