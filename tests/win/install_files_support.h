#pragma once
// Helpers of the Windows tests of the file installation's operations
// (versions, shared counts, self-registration, fonts): the engine on the
// real platform, and registry reads past the code under test.
#include "win_test_support.h"

#include <objbase.h>

#include <optional>

#include "core/setup_context.h"

namespace qel::win32::test {

// A state with the computer's folders, and the context around it.
class EngineOnWindows : public ::testing::Test {
 protected:
  EngineOnWindows() {
    SystemInfo& system = os_.system;
    state_.WindowsFolder = system.GetWindowsFolder();
    state_.SystemFolder = system.GetSystemFolder();
    state_.SysWow64Folder = system.GetSysWow64Folder();
    state_.FontsFolder = system.GetSpecialFolder(0x14);  // CSIDL_FONTS
    state_.Is64BitOs = system.Is64BitOs();
  }

  std::unique_ptr<Win32Platform> windows_ = CreateWin32Platform();
  Platform& os_ = windows_->platform();
  SetupState state_;
  SetupContext ctx_{state_, os_};
};

// A COM apartment makes a window, and under Wine the first window of a
// process waits for Wine's desktop process to start: about ten seconds in a
// test session without windows. Windows has its desktop already, and Setup
// has its own windows by the time it registers files; tests that time a
// registration start the desktop first, so that the time limit measures the
// registration alone.
inline void StartWineDesktop() {
  if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) CoUninitialize();
}

inline ustring OwnProgramPath() {
  wchar_t self[4096];
  DWORD n = GetModuleFileNameW(nullptr, self, 4096);
  return U(self, n);
}

// A file built beside this test program.
inline ustring BesideOwnProgram(const ustring& name) {
  ustring self = OwnProgramPath();
  return self.substr(0, self.rfind(u'\\') + 1) + name;
}

inline REGSAM ViewFlag(RegistryView view) {
  return view == RegistryView::Bits64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
}

// A value as Windows stored it: its type and bytes; nullopt when missing.
struct RawValue {
  DWORD type = REG_NONE;
  std::vector<uint8_t> data;
  DWORD Dword() const { return data.size() == 4 ? *reinterpret_cast<const DWORD*>(data.data()) : 0xFFFFFFFF; }
  ustring Text() const {
    ustring text(reinterpret_cast<const char16_t*>(data.data()), data.size() / 2);
    return text.substr(0, text.find(u'\0'));
  }
};

inline std::optional<RawValue> ReadRaw(HKEY root, const ustring& key, const ustring& name, REGSAM view) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(root, W(key), 0, KEY_QUERY_VALUE | view, &handle) != ERROR_SUCCESS) return std::nullopt;
  RawValue value;
  DWORD size = 0;
  LSTATUS status = RegQueryValueExW(handle, W(name), nullptr, &value.type, nullptr, &size);
  if (status == ERROR_SUCCESS) {
    value.data.resize(size);
    status = RegQueryValueExW(handle, W(name), nullptr, &value.type, value.data.data(), &size);
  }
  RegCloseKey(handle);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return value;
}

inline void DeleteRaw(HKEY root, const ustring& key, const ustring& name, REGSAM view) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(root, W(key), 0, KEY_SET_VALUE | view, &handle) != ERROR_SUCCESS) return;
  RegDeleteValueW(handle, W(name));
  RegCloseKey(handle);
}

}  // namespace qel::win32::test
