#pragma once
// The platform of the Windows build: owns one object per area and hands the
// engine the Platform of references to them.
#include <memory>

#include "platform/win32/windows_api.h"  // before platform.h, see there
#include "platform/platform.h"

namespace qel::win32 {

class Win32Platform {
 public:
  Win32Platform();
  ~Win32Platform();
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

  Platform& platform() { return platform_; }

 private:
  std::unique_ptr<SystemInfo> system_;
  std::unique_ptr<Accounts> accounts_;
  std::unique_ptr<Registry> registry_;
  std::unique_ptr<FileSystem> files_;
  std::unique_ptr<Resources> resources_;
  std::unique_ptr<Processes> processes_;
  std::unique_ptr<Dialogs> dialogs_;
  std::unique_ptr<Security> security_;
  std::unique_ptr<TaskScheduler> tasks_;
  Platform platform_;
};

std::unique_ptr<Win32Platform> CreateWin32Platform();

}  // namespace qel::win32
