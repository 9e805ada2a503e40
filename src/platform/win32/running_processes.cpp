// Running processes (tool-help snapshots, the process-status functions) and
// the Restart Manager. psapi.dll and rstrtmgr.dll are not on the known-DLL
// list: both are loaded from the system folder by full path, and
// QueryFullProcessImageNameW is looked up since Windows before Vista lacks it.
#include "platform/win32/running_processes.h"

#include "platform/win32/windows_api.h"

#include <restartmanager.h>
#include <tlhelp32.h>

#include "platform/win32/system_library.h"
#include "platform/win32/wide.h"

namespace qel::win32 {
namespace {

// Image paths up to the system's longest (the long-path form included).
constexpr DWORD kLongestPath = 32768;

// Converts exactly `length` characters, then drops everything from the first NUL on, because
// fixed-size API buffers often hold a shorter string followed by zero padding. Example: the
// 5-character buffer "ab\0\0\0" gives "ab"; a buffer with no NUL is kept whole.
ustring CutAtNul(const wchar_t* text, size_t length) {
  ustring s = U(text, length);
  size_t nul = s.find(u'\0');
  return nul == ustring::npos ? s : s.substr(0, nul);
}

// A function-local static: the library is loaded on the first call and shared by every later
// lookup. RestartManager below works the same way.
SystemLibrary& Psapi() {
  static SystemLibrary library(L"psapi.dll");
  return library;
}

SystemLibrary& RestartManager() {
  static SystemLibrary library(L"rstrtmgr.dll");
  return library;
}

// The first module's file name of one process, as the process-status
// functions give it; empty when the process cannot be opened or read.
ustring StatusImagePath(DWORD id) {
  using EnumModulesFn = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, LPDWORD);
  using ModuleFileNameFn = DWORD(WINAPI*)(HANDLE, HMODULE, LPWSTR, DWORD);
  // Both functions are looked up at run time. If either is missing, every process gets an empty
  // path, so the caller leaves each one out of the list.
  auto enumModules = Psapi().Get<EnumModulesFn>("EnumProcessModules");
  auto moduleFileName = Psapi().Get<ModuleFileNameFn>("GetModuleFileNameExW");
  if (!enumModules || !moduleFileName) return {};
  Handle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id));
  if (!process) return {};
  HMODULE first = nullptr;
  DWORD needed = 0;
  // Room for a single module handle is enough because only the first module, the executable, is
  // wanted. A larger `needed` is ignored.
  if (!enumModules(process.get(), &first, sizeof(first), &needed) || !first) return {};
  std::vector<wchar_t> path(kLongestPath);
  // A failed call returns 0, which gives an empty path. CutAtNul also covers a result that fills
  // the whole buffer.
  DWORD length = moduleFileName(process.get(), first, path.data(), kLongestPath);
  return CutAtNul(path.data(), length);
}

std::vector<RunningProcess> ListWithStatusFunctions() {
  using EnumProcessesFn = BOOL(WINAPI*)(DWORD*, DWORD, DWORD*);
  auto enumProcesses = Psapi().Get<EnumProcessesFn>("EnumProcesses");
  std::vector<RunningProcess> list;
  if (!enumProcesses) return list;
  // The buffer doubles until the ids fit with room to spare.
  std::vector<DWORD> ids(4);
  DWORD bytes = 0;
  for (;;) {
    DWORD size = DWORD(ids.size() * sizeof(DWORD));
    if (!enumProcesses(ids.data(), size, &bytes)) return list;
    // If the returned byte count equals the buffer size, the list may have been cut off, so only a
    // strictly smaller count ends the loop. Example: 4 ids fill all 16 bytes, so the buffer grows
    // to 8 entries and the call repeats.
    if (bytes < size) break;
    ids.resize(ids.size() * 2);
  }
  // Keeps only the ids the last call actually wrote.
  ids.resize(bytes / sizeof(DWORD));
  for (DWORD id : ids) {
    ustring path = StatusImagePath(id);
    // Processes that cannot be opened or read are left out of the list.
    if (!path.empty()) list.push_back({id, path});
  }
  return list;
}

// The image path of a process on Windows Vista and later; nullopt where
// QueryFullProcessImageNameW is missing.
std::optional<ustring> FullImagePath(DWORD id) {
  using QueryImageFn = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);
  // Looked up once per program run. Kernel32 is always loaded, so GetModuleHandleW is enough and
  // nothing is loaded here.
  static auto query = GetProc<QueryImageFn>(GetModuleHandleW(L"kernel32.dll"), "QueryFullProcessImageNameW");
  if (!query) return std::nullopt;
  Handle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id));
  // The limited right is tried when the fuller one is refused, and it is enough for
  // QueryFullProcessImageNameW.
  if (!process) process.Reset(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
  // Returns an empty string rather than nullopt. This tells the caller that the function exists
  // but this process gave no path, so the module-snapshot route is not tried.
  if (!process) return ustring();
  std::vector<wchar_t> path(kLongestPath);
  DWORD length = kLongestPath;
  // `length` goes in as the buffer size in characters and comes back as the count written.
  if (!query(process.get(), 0, path.data(), &length)) return ustring();
  return CutAtNul(path.data(), length);
}

// Before Vista: the first module of the process's module snapshot.
ustring FirstModulePath(DWORD id, const wchar_t* exeName) {
  // When the snapshot or its first module cannot be read, or that module's path is empty, the
  // executable file name from the process entry is returned instead.
  Handle modules(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, id));
  MODULEENTRY32W module{};
  module.dwSize = sizeof(module);
  if (modules && Module32FirstW(modules.get(), &module)) {
    ustring path = CutAtNul(module.szExePath, MAX_PATH);
    if (!path.empty()) return path;
  }
  return CutAtNul(exeName, MAX_PATH);
}

std::vector<RunningProcess> ListWithSnapshot() {
  std::vector<RunningProcess> list;
  Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return list;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  // One entry is reused for the whole walk: each Next call overwrites it, and the dwSize set once
  // stays valid.
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    DWORD id = entry.th32ProcessID;
    // Id 0, the idle process, has no image and is skipped.
    if (id == 0) continue;
    std::optional<ustring> image = FullImagePath(id);
    // nullopt means QueryFullProcessImageNameW is missing, so the path comes from the module
    // snapshot instead.
    ustring path = image ? *image : FirstModulePath(id, entry.szExeFile);
    if (!path.empty()) list.push_back({id, path});
  }
  return list;
}

}  // namespace

// An enum value outside the two cases falls through to an empty list.
std::vector<RunningProcess> ListRunningProcesses(ProcessListing how) {
  switch (how) {
    case ProcessListing::StatusFunctions: return ListWithStatusFunctions();
    case ProcessListing::SnapshotPaths: return ListWithSnapshot();
  }
  return {};
}

bool TerminateRunningProcess(uint32_t id, uint32_t exitCode) {
  Handle process(OpenProcess(PROCESS_TERMINATE, FALSE, id));
  // False when the process cannot be opened for termination or the call fails. The handle is
  // closed when `process` leaves scope.
  return process && TerminateProcess(process.get(), exitCode);
}

// Writes `session` and `key` only on success. The return is the Win32 code of RmStartSession, or
// ERROR_PROC_NOT_FOUND when the function cannot be found.
uint32_t StartRestartSession(uint32_t& session, ustring& key) {
  using StartFn = DWORD(WINAPI*)(DWORD*, DWORD, WCHAR*);
  auto start = RestartManager().Get<StartFn>("RmStartSession");
  if (!start) return ERROR_PROC_NOT_FOUND;
  // Room for CCH_RM_SESSION_KEY characters plus a terminating NUL.
  wchar_t buffer[CCH_RM_SESSION_KEY + 1] = {};
  DWORD handle = 0;
  DWORD result = start(&handle, 0, buffer);
  if (result == ERROR_SUCCESS) {
    session = handle;
    key = CutAtNul(buffer, CCH_RM_SESSION_KEY);
  }
  return result;
}

uint32_t RegisterRestartFiles(uint32_t session, const std::vector<ustring>& files) {
  using RegisterFn = DWORD(WINAPI*)(DWORD, UINT, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT, LPCWSTR*);
  auto registerResources = RestartManager().Get<RegisterFn>("RmRegisterResources");
  if (!registerResources) return ERROR_PROC_NOT_FOUND;
  std::vector<LPCWSTR> names;
  names.reserve(files.size());
  for (const ustring& file : files) names.push_back(W(file));
  // Registers only files: the process and service arrays are passed empty.
  return registerResources(session, UINT(names.size()), names.data(), 0, nullptr, 0, nullptr);
}

// `needed` and `rebootReasons` are filled even when the call fails. A caller can therefore call
// with room 0 (which passes a null array), read `needed`, and call again with that much room.
RestartManagerList ListRestartAffected(uint32_t session, uint32_t room) {
  using GetListFn = DWORD(WINAPI*)(DWORD, UINT*, UINT*, RM_PROCESS_INFO*, LPDWORD);
  RestartManagerList list;
  auto getList = RestartManager().Get<GetListFn>("RmGetList");
  if (!getList) {
    list.error = ERROR_PROC_NOT_FOUND;
    return list;
  }
  std::vector<RM_PROCESS_INFO> infos(room);
  UINT needed = 0, given = room;
  DWORD reasons = 0;
  list.error = getList(session, &needed, &given, room ? infos.data() : nullptr, &reasons);
  list.needed = needed;
  list.rebootReasons = reasons;
  if (list.error != ERROR_SUCCESS) return list;
  // Bounded by both the count reported and the room allocated, so `infos` is never read past its
  // end.
  for (UINT i = 0; i < given && i < room; ++i) {
    const RM_PROCESS_INFO& info = infos[i];
    RestartManagerApp app;
    app.processId = info.Process.dwProcessId;
    // The name arrays hold their maximum plus one characters, so the whole array is scanned for
    // the NUL.
    app.appName = CutAtNul(info.strAppName, CCH_RM_MAX_APP_NAME + 1);
    app.serviceName = CutAtNul(info.strServiceShortName, CCH_RM_MAX_SVC_NAME + 1);
    app.appType = info.ApplicationType;
    app.appStatus = info.AppStatus;
    app.sessionId = info.TSSessionId;
    app.restartable = info.bRestartable != FALSE;
    list.apps.push_back(std::move(app));
  }
  return list;
}

uint32_t ShutDownRestartAffected(uint32_t session, bool force) {
  using ShutdownFn = DWORD(WINAPI*)(DWORD, ULONG, RM_WRITE_STATUS_CALLBACK);
  auto shutdown = RestartManager().Get<ShutdownFn>("RmShutdown");
  if (!shutdown) return ERROR_PROC_NOT_FOUND;
  // No progress callback is passed. With `force` set, RmForceShutdown is passed; otherwise no
  // flags are.
  return shutdown(session, force ? RmForceShutdown : 0, nullptr);
}

uint32_t EndRestartSession(uint32_t session) {
  using EndFn = DWORD(WINAPI*)(DWORD);
  auto end = RestartManager().Get<EndFn>("RmEndSession");
  if (!end) return ERROR_PROC_NOT_FOUND;
  return end(session);
}

}  // namespace qel::win32
