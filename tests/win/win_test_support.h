#pragma once
// Small helpers shared by the Windows platform tests.
#include "platform/win32/windows_api.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// ---- Child runs: this test program (or a copy) started again to run some
// of its disabled tests in a fresh process (redirection switched, libraries
// loaded, another Windows version). GoogleTest also ends with 0 when the
// filter selects nothing or a test skips, so the parent does not trust the
// exit code alone: each child test that passes leaves its name in a marker
// file the parent names, and the parent counts them.

inline constexpr wchar_t kChildMarkerVariable[] = L"QEL_CHILD_TEST_MARKER";

// In a child run, appends the name of every test that passed to the marker file.
class ChildMarker : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo& test) override {
    if (!test.result()->Passed() || test.result()->Skipped()) return;
    wchar_t path[4096] = {};
    DWORD n = GetEnvironmentVariableW(kChildMarkerVariable, path, 4096);
    if (n == 0 || n >= 4096) return;
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    std::string line = std::string(test.test_suite_name()) + "." + test.name() + "\n";
    DWORD written = 0;
    WriteFile(file, line.data(), DWORD(line.size()), &written, nullptr);
    CloseHandle(file);
  }
};

inline bool AddChildMarker() {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ChildMarker);
  return true;
}
// Once per program, before main() runs the tests.
inline const bool kChildMarkerAdded = AddChildMarker();

// Runs `program` with `filter` (disabled tests included) and succeeds when
// it ends with 0 and exactly `expectedTests` tests ran to their end and passed.
inline ::testing::AssertionResult ChildTestsPass(const ustring& program, const char* filter, int expectedTests) {
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  const ustring marker = U(temp) + UniqueName(u"qelchild") + u".txt";
  std::wstring line = L"\"" + std::wstring(W(program)) + L"\" --gtest_also_run_disabled_tests --gtest_filter=";
  for (const char* c = filter; *c; ++c) line += wchar_t(*c);
  SetEnvironmentVariableW(kChildMarkerVariable, W(marker));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  bool started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
  SetEnvironmentVariableW(kChildMarkerVariable, nullptr);
  if (!started) return ::testing::AssertionFailure() << "the child did not start (error " << GetLastError() << ")";
  WaitForSingleObject(process.hProcess, 120000);
  DWORD exitCode = 998;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);

  std::string passed;
  HANDLE file = CreateFileW(W(marker), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &n, nullptr) && n > 0) passed.append(buffer, n);
    CloseHandle(file);
    DeleteFileW(W(marker));
  }
  int count = int(std::count(passed.begin(), passed.end(), '\n'));
  if (exitCode == 0 && count == expectedTests) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the child run of " << filter << " ended with " << exitCode << " and "
                                       << count << " of " << expectedTests << " tests passed:\n"
                                       << passed << "(its output is above)";
}

// The same with this test program.
inline ::testing::AssertionResult ChildTestsPass(const char* filter, int expectedTests) {
  wchar_t self[4096];
  GetModuleFileNameW(nullptr, self, 4096);
  return ChildTestsPass(U(self), filter, expectedTests);
}

}  // namespace qel::win32::test
