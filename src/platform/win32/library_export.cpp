// Self-registration inside Setup: the DLL's entry point runs on a thread of
// its own so that a registration that never ends cannot hold Setup.
#include "platform/win32/library_export.h"

#include <objbase.h>
#include <process.h>

#include <atomic>

#include "platform/win32/fs_redirection.h"
#include "platform/win32/system_library.h"
#include "platform/win32/wide.h"

namespace qel::win32 {
namespace {

using EntryPoint = HRESULT(STDAPICALLTYPE*)();

// Who frees the call and the DLL: the waiter when the entry point ends in
// time, the entry point's thread when the waiter has given up on it (the
// DLL must stay loaded while its code runs).
enum Phase : int { kRunning, kEnded, kAbandoned };

struct ExportCall {
  HMODULE module = nullptr;
  EntryPoint entry = nullptr;
  HRESULT returned = E_FAIL;
  std::atomic<int> phase{kRunning};
};

unsigned __stdcall RunExport(void* parameter) {
  auto* call = static_cast<ExportCall*>(parameter);
  // regsvr32 initialises OLE before it calls the entry point, and
  // registration code relies on that (type libraries, COM categories).
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  call->returned = call->entry();
  if (SUCCEEDED(com)) CoUninitialize();
  if (call->phase.exchange(kEnded) == kAbandoned) {
    HMODULE module = call->module;
    delete call;
    FreeLibrary(module);
  }
  return 0;
}

// Keeps Windows from asking the user about a DLL whose imports are missing
// while it is loaded (SetThreadErrorMode, Windows 7 and later).
class NoErrorBoxes {
 public:
  NoErrorBoxes() {
    if (set_) set_(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_);
  }
  ~NoErrorBoxes() {
    if (set_) set_(old_, nullptr);
  }
  NoErrorBoxes(const NoErrorBoxes&) = delete;
  NoErrorBoxes& operator=(const NoErrorBoxes&) = delete;

 private:
  using SetThreadErrorModeFn = BOOL(WINAPI*)(DWORD, LPDWORD);
  SetThreadErrorModeFn set_ = GetProc<SetThreadErrorModeFn>(GetModuleHandleW(L"kernel32.dll"), "SetThreadErrorMode");
  DWORD old_ = 0;
};

// Waits up to `milliseconds` for the thread to end. Messages other threads
// send to this thread's windows are delivered meanwhile (a registration
// that broadcasts a change waits for every window's answer, Setup's too);
// posted messages, such as the user's clicks, wait in the queue.
bool WaitAnsweringSentMessages(HANDLE thread, DWORD milliseconds) {
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    ULONGLONG elapsed = GetTickCount64() - start;
    DWORD remaining = elapsed >= milliseconds ? 0 : static_cast<DWORD>(milliseconds - elapsed);
    DWORD wait = MsgWaitForMultipleObjects(1, &thread, FALSE, remaining, QS_SENDMESSAGE);
    if (wait != WAIT_OBJECT_0 + 1) return wait == WAIT_OBJECT_0;
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

}  // namespace

LibraryCallResult RunLibraryExport(const ustring& path, const std::string& entry, uint32_t milliseconds) {
  HMODULE module;
  {
    NoErrorBoxes quiet;
    // A full path with the altered search order: the DLL's own folder, not
    // Setup's, serves the DLL's imports.
    module = LoadLibraryExW(W(FileSystemPath(path)), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  if (!module) return {LibraryCallStatus::NotLoaded, 0, GetLastError()};
  auto entryPoint = GetProc<EntryPoint>(module, entry.c_str());
  if (!entryPoint) {
    DWORD error = GetLastError();
    FreeLibrary(module);
    return {LibraryCallStatus::NoEntryPoint, 0, error};
  }

  auto* call = new ExportCall;
  call->module = module;
  call->entry = entryPoint;
  Handle thread(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, RunExport, call, 0, nullptr)));
  if (!thread) {
    DWORD error = GetLastError();
    delete call;
    FreeLibrary(module);
    return {LibraryCallStatus::ThreadFailed, 0, error};
  }
  if (!WaitAnsweringSentMessages(thread.get(), milliseconds) && call->phase.exchange(kAbandoned) == kRunning) {
    // The thread goes on alone and frees the call and the DLL when it ends.
    return {LibraryCallStatus::TimedOut, 0, 0};
  }
  LibraryCallResult result{LibraryCallStatus::Ran, static_cast<uint32_t>(call->returned), 0};
  delete call;
  FreeLibrary(module);
  return result;
}

}  // namespace qel::win32
