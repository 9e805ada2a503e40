#include "platform/win32/fs_redirection.h"

#include "platform/bitness.h"
#include "platform/win32/system_library.h"
#include "platform/win32/wide.h"

namespace qel::win32 {

#ifdef _WIN64

namespace {

// Per thread, like WOW64's own switch; on in every new thread.
thread_local bool redirectionOff = false;

// The Windows folder whose system folder is redirected; empty when this
// Windows has no 32-bit system folder (no WOW64, as on Wine without its
// 32-bit part): a 32-bit program could not run there, so nothing is
// redirected.
const ustring& RedirectedWindowsFolder() {
  static const ustring folder = [] {
    wchar_t buffer[MAX_PATH + 1] = {};
    UINT n = GetSystemWindowsDirectoryW(buffer, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return ustring();
    ustring windows = RemoveTrailingBackslash(U(buffer, n));
    DWORD attributes = GetFileAttributesW(W(windows + u"\\SysWOW64"));
    bool wow64 = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    return wow64 ? windows : ustring();
  }();
  return folder;
}

}  // namespace

ustring FileSystemPath(const ustring& path) {
  return redirectionOff ? path : RedirectedPath(path, RedirectedWindowsFolder());
}

bool DisableFsRedirection() {
  redirectionOff = true;
  return true;
}

bool RevertFsRedirection() {
  redirectionOff = false;
  return true;
}

#else

namespace {

// The value Wow64DisableWow64FsRedirection hands back for the revert.
thread_local PVOID redirectionState = nullptr;

HMODULE Kernel32() { return GetModuleHandleW(L"kernel32.dll"); }

}  // namespace

ustring FileSystemPath(const ustring& path) { return path; }

// Both calls exist from Windows XP x64 / Server 2003 SP1 on, so they are
// looked up at run time; on 32-bit Windows they fail, as there is nothing to
// switch.
bool DisableFsRedirection() {
  auto disable = GetProc<BOOL(WINAPI*)(PVOID*)>(Kernel32(), "Wow64DisableWow64FsRedirection");
  return disable && disable(&redirectionState);
}

bool RevertFsRedirection() {
  auto revert = GetProc<BOOL(WINAPI*)(PVOID)>(Kernel32(), "Wow64RevertWow64FsRedirection");
  return revert && revert(redirectionState);
}

#endif

}  // namespace qel::win32
