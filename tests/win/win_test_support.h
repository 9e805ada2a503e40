#pragma once
// Small helpers shared by the Windows platform tests.
#include "platform/win32/windows_api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "platform/win32/wide.h"
#include "platform/win32/win32_platform.h"

namespace qel::win32::test {

// A name no other test run on this Wine session uses.
inline ustring UniqueName(const ustring& prefix) {
  static std::atomic<unsigned> counter{0};
  return prefix + u"-" + ToText(GetCurrentProcessId()) + u"-" + ToText(counter++);
}

// A fresh folder under %TEMP%, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    path_ = U(temp) + UniqueName(u"qelwin");
    CreateDirectoryW(W(path_), nullptr);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(W(path_)), ignored);
  }
  const ustring& path() const { return path_; }
  ustring operator/(const ustring& name) const { return path_ + u"\\" + name; }

 private:
  ustring path_;
};

inline ustring SystemFolderU() {
  wchar_t folder[MAX_PATH + 1];
  UINT n = GetSystemDirectoryW(folder, MAX_PATH + 1);
  return U(folder, n);
}

// Runs this test program again with `filter` (its disabled tests included)
// and returns its exit code: 0 when the child's tests passed. For tests that
// need a fresh process (redirection switched, libraries loaded).
inline DWORD RunThisProgramWith(const char* filter) {
  wchar_t self[4096];
  GetModuleFileNameW(nullptr, self, 4096);
  std::wstring line = L"\"" + std::wstring(self) + L"\" --gtest_also_run_disabled_tests --gtest_filter=";
  for (const char* c = filter; *c; ++c) line += wchar_t(*c);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return 999;
  WaitForSingleObject(process.hProcess, 120000);
  DWORD exitCode = 998;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return exitCode;
}

}  // namespace qel::win32::test
