/*
 * Assembles the Windows platform: each area object comes from its factory, then platform_ holds
 * references to them. platform_ is declared after the pointers, so they are set before being
 * dereferenced, and its references last only as long as this object.
 */
#include "platform/win32/win32_platform.h"

#include "platform/win32/win32_parts.h"

namespace qel::win32 {

Win32Platform::Win32Platform()
    : system_(CreateSystemInfo()),
      accounts_(CreateAccounts()),
      registry_(CreateRegistry()),
      files_(CreateFileSystem()),
      resources_(CreateResources()),
      processes_(CreateProcesses()),
      dialogs_(CreateDialogs()),
      security_(CreateSecurity()),
      tasks_(CreateTaskScheduler()),
      platform_{*system_, *accounts_, *registry_, *files_, *resources_, *processes_, *dialogs_, *security_, *tasks_} {}

Win32Platform::~Win32Platform() = default;

std::unique_ptr<Win32Platform> CreateWin32Platform() { return std::make_unique<Win32Platform>(); }

}  // namespace qel::win32
