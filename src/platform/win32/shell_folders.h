#pragma once
// The folders of Windows and the shell, as a 32-bit program sees them
// (platform/bitness.h).
#include "platform/win32/windows_api.h"

#include "common/text.h"

namespace qel::win32 {

// SHGetSpecialFolderLocation + SHGetPathFromIDList for a CSIDL number, mapped
// to the 32-bit view in the x86-64 build; empty when the shell has none.
ustring ShellFolder(int csidl);

// GetWindowsDirectoryW / GetSystemDirectoryW without trailing backslash.
ustring WindowsDirectory();
ustring SystemDirectory();

// The environment variable name a 32-bit program reads for `name`.
ustring EnvironmentNameForView(const ustring& name);

}  // namespace qel::win32
