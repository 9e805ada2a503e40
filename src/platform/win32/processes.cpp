// Starting programs, the named mutexes that mark a running Setup, and the
// programs that stand in an installation's way.
#include "platform/win32/windows_api.h"

#include <shellapi.h>

#include <map>
#include <vector>

#include "platform/win32/running_processes.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_parts.h"

namespace qel::win32 {
namespace {

// Waits up to `timeout` ms for `process` while delivering the messages posted
// to this thread's windows, so that Setup's own windows keep painting during
// a long wait. Returns what the wait of the process gave (WAIT_OBJECT_0,
// WAIT_TIMEOUT, WAIT_FAILED).
DWORD WaitPumpingMessages(HANDLE process, DWORD timeout) {
  const ULONGLONG start = GetTickCount64();
  bool quit = false;
  WPARAM quitCode = 0;
  DWORD wait;
  for (;;) {
    DWORD remaining = INFINITE;
    if (timeout != INFINITE) {
      ULONGLONG elapsed = GetTickCount64() - start;
      remaining = elapsed >= timeout ? 0 : static_cast<DWORD>(timeout - elapsed);
    }
    wait = MsgWaitForMultipleObjects(1, &process, FALSE, remaining, QS_ALLINPUT);
    if (wait != WAIT_OBJECT_0 + 1) break;  // ended, timed out, abandoned or failed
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
  return wait;
}

const wchar_t* OrNull(const ustring& s) { return s.empty() ? nullptr : W(s); }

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
      WaitPumpingMessages(process.get(), INFINITE);
      DWORD exitCode = 0;
      if (GetExitCodeProcess(process.get(), &exitCode)) result.exitCode = exitCode;
    }
    return result;
  }

  bool ShellStart(const ShellRequest& request, ProcessHandle& process) override {
    process = 0;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // A failed start is the caller's to report (in the log, or its own
    // message); the shell's error box would stop a silent install.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.hwnd = reinterpret_cast<HWND>(request.owner);
    info.lpVerb = OrNull(request.verb);
    info.lpFile = W(request.file);
    info.lpParameters = OrNull(request.parameters);
    info.lpDirectory = OrNull(request.folder);
    info.nShow = request.showState;
    if (!ShellExecuteExW(&info)) return false;
    process = FromProcessHandle(info.hProcess);
    return true;
  }

  bool ShellOpen(const ShellRequest& request) override {
    HINSTANCE result = ShellExecuteW(reinterpret_cast<HWND>(request.owner), OrNull(request.verb), W(request.file),
                                     OrNull(request.parameters), OrNull(request.folder), request.showState);
    return reinterpret_cast<INT_PTR>(result) > 32;
  }

  bool StartProcess(const ustring& commandLine, const ustring& folder, int showState,
                    ProcessHandle& process) override {
    process = 0;
    std::vector<wchar_t> command(commandLine.begin(), commandLine.end());
    command.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(showState);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, OrNull(folder), &startup,
                        &info)) {
      return false;
    }
    CloseHandle(info.hThread);
    process = FromProcessHandle(info.hProcess);
    return true;
  }

  ProcessWait WaitForProcess(ProcessHandle process, uint32_t milliseconds) override {
    switch (WaitPumpingMessages(ToProcessHandle(process), milliseconds)) {
      case WAIT_OBJECT_0: return ProcessWait::Ended;
      case WAIT_ABANDONED_0: return ProcessWait::Abandoned;
      case WAIT_TIMEOUT: return ProcessWait::TimedOut;
      default: return ProcessWait::Failed;
    }
  }

  std::optional<uint32_t> GetProcessExitCode(ProcessHandle process) override {
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(ToProcessHandle(process), &exitCode)) return std::nullopt;
    return exitCode;
  }

  void CloseProcess(ProcessHandle process) override {
    if (process) CloseHandle(ToProcessHandle(process));
  }

  uint32_t GetExecutableType(const ustring& path) override {
    return static_cast<uint32_t>(SHGetFileInfoW(W(path), 0, nullptr, 0, SHGFI_EXETYPE));
  }

  bool HoldNamedMutex(const ustring& name) override {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, W(name));
    if (!mutex) return false;
    // ERROR_ALREADY_EXISTS is fine: holding a handle is what marks us.
    held_.emplace_back(mutex);
    return true;
  }

  bool ClaimNamedMutex(const ustring& name) override {
    if (claimed_.count(name)) return true;  // this process has it already
    HANDLE mutex = CreateMutexW(nullptr, FALSE, W(name));
    if (!mutex) return false;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      CloseHandle(mutex);
      SetLastError(ERROR_ALREADY_EXISTS);
      return false;
    }
    claimed_[name] = Handle(mutex);
    return true;
  }

  void ReleaseNamedMutex(const ustring& name) override { claimed_.erase(name); }

  bool NamedMutexExists(const ustring& name) override {
    Handle mutex(OpenMutexW(SYNCHRONIZE, FALSE, W(name)));
    return static_cast<bool>(mutex);
  }

  std::vector<RunningProcess> ListProcesses(ProcessListing how) override { return ListRunningProcesses(how); }
  bool TerminateProcessById(uint32_t id, uint32_t exitCode) override { return TerminateRunningProcess(id, exitCode); }
  uint32_t RmStartSession(uint32_t& session, ustring& key) override { return StartRestartSession(session, key); }
  uint32_t RmRegisterFiles(uint32_t session, const std::vector<ustring>& files) override {
    return RegisterRestartFiles(session, files);
  }
  RestartManagerList RmGetList(uint32_t session, uint32_t room) override { return ListRestartAffected(session, room); }
  uint32_t RmShutdown(uint32_t session, bool force) override { return ShutDownRestartAffected(session, force); }
  uint32_t RmEndSession(uint32_t session) override { return EndRestartSession(session); }

 private:
  std::vector<Handle> held_;  // released with the platform, at process end
  std::map<ustring, Handle> claimed_;
};

}  // namespace

std::unique_ptr<Processes> CreateProcesses() { return std::make_unique<Win32Processes>(); }

}  // namespace qel::win32
