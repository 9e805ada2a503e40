#pragma once
// The Win32 implementation of each platform area, as Win32Platform assembles
// them. Each area lives in its own source file.
#include <memory>

#include "platform/win32/windows_api.h"
#include "platform/platform.h"

namespace qel::win32 {

std::unique_ptr<SystemInfo> CreateSystemInfo();
std::unique_ptr<Accounts> CreateAccounts();
std::unique_ptr<Registry> CreateRegistry();
std::unique_ptr<FileSystem> CreateFileSystem();
std::unique_ptr<Resources> CreateResources();
std::unique_ptr<Processes> CreateProcesses();
std::unique_ptr<Dialogs> CreateDialogs();
std::unique_ptr<Security> CreateSecurity();
std::unique_ptr<TaskScheduler> CreateTaskScheduler();

// Creates a uniquely named file in `folder` and removes it again: true when
// this identity can write there. Shared by the file system and the user-token
// probe.
bool ProbeWriteInFolder(const ustring& folder);

// Process handles cross the seam as numbers: the processes and the accounts
// area both hand them out, and the processes area waits on and closes them.
inline HANDLE ToProcessHandle(ProcessHandle process) {
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(process));
}
inline ProcessHandle FromProcessHandle(HANDLE process) {
  return static_cast<ProcessHandle>(reinterpret_cast<uintptr_t>(process));
}

}  // namespace qel::win32
