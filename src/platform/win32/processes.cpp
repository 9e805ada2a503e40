// Starting programs and the named mutexes that mark a running Setup.
#include "platform/win32/windows_api.h"

#include <vector>

#include "platform/win32/wide.h"
#include "platform/win32/win32_parts.h"

namespace qel::win32 {
namespace {

// Waits for `process` while delivering the messages posted to this thread's
// windows, so that Setup's own windows keep painting during a long wait.
void WaitPumpingMessages(HANDLE process) {
  bool quit = false;
  WPARAM quitCode = 0;
  for (;;) {
    DWORD wait = MsgWaitForMultipleObjects(1, &process, FALSE, INFINITE, QS_ALLINPUT);
    if (wait != WAIT_OBJECT_0 + 1) break;  // ended, abandoned or failed
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // Not ours to act on: handed back to the message loop after the wait.
        quit = true;
        quitCode = msg.wParam;
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
}

class Win32Processes final : public Processes {
 public:
  ProcessResult Run(const ustring& commandLine, bool hidden, bool wait) override {
    ProcessResult result;
    // CreateProcessW may write into the command line, so it gets a copy.
    std::vector<wchar_t> command(commandLine.begin(), commandLine.end());
    command.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (hidden) {
      startup.dwFlags = STARTF_USESHOWWINDOW;
      startup.wShowWindow = SW_HIDE;
    }
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
      return result;
    }
    Handle process(info.hProcess);
    Handle thread(info.hThread);
    result.started = true;
    if (wait) {
      WaitPumpingMessages(process.get());
      DWORD exitCode = 0;
      if (GetExitCodeProcess(process.get(), &exitCode)) result.exitCode = exitCode;
    }
    return result;
  }

  bool HoldNamedMutex(const ustring& name) override {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, W(name));
    if (!mutex) return false;
    // ERROR_ALREADY_EXISTS is fine: holding a handle is what marks us.
    held_.emplace_back(mutex);
    return true;
  }

  bool NamedMutexExists(const ustring& name) override {
    Handle mutex(OpenMutexW(SYNCHRONIZE, FALSE, W(name)));
    return static_cast<bool>(mutex);
  }

 private:
  std::vector<Handle> held_;  // released with the platform, at process end
};

}  // namespace

std::unique_ptr<Processes> CreateProcesses() { return std::make_unique<Win32Processes>(); }

}  // namespace qel::win32
