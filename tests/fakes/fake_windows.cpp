#include "fakes/fake_windows.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/text_codec.h"
#include "definition/definition_file.h"

namespace qel::fake {

// Seeds a default machine with one user, admin on PC; tests change these public fields after
// construction.
FakeWindows::FakeWindows() {
  environment[u"TEMP"] = u"C:\\Users\\admin\\AppData\\Local\\Temp";
  environment[u"SystemRoot"] = u"C:\\Windows";
  environment[u"ProgramFiles"] = u"C:\\Program Files";
  environment[u"ProgramW6432"] = u"C:\\Program Files";
  environment[u"ProgramFiles(x86)"] = u"C:\\Program Files (x86)";
  environment[u"LOCALAPPDATA"] = u"C:\\Users\\admin\\AppData\\Local";
  environment[u"USERDOMAIN"] = u"PC";
  environment[u"USERNAME"] = u"admin";
  // These folders make FolderExists true, so SetCurrentFolder accepts the default currentFolder
  // "C:\Dist".
  for (const char16_t* f : {u"C:\\Dist", u"C:\\Windows", u"C:\\Windows\\system32", u"C:\\Program Files",
                            u"C:\\Program Files (x86)", u"C:\\Users\\admin\\AppData\\Local",
                            u"C:\\Users\\admin\\AppData\\Local\\Temp"})
    folders.insert(f);
  // The key has the form GetNetUserInfo builds: server "PC" plus user "admin" gives "PC\admin".
  netUsers[u"PC\\admin"] = {0, 2};
  specialFolders = {
      {0x00, u"C:\\Users\\admin\\Desktop"},
      {0x02, u"C:\\Users\\admin\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"},
      {0x05, u"C:\\Users\\admin\\Documents"},
      {0x07, u"C:\\Users\\admin\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"},
      {0x0B, u"C:\\Users\\admin\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu"},
      {0x14, u"C:\\Windows\\Fonts"},
      {0x16, u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu"},
      {0x17, u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"},
      {0x18, u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"},
      {0x19, u"C:\\Users\\Public\\Desktop"},
      {0x1A, u"C:\\Users\\admin\\AppData\\Roaming"},
      {0x1C, u"C:\\Users\\admin\\AppData\\Local"},
      {0x23, u"C:\\ProgramData"},
      {0x24, u"C:\\Windows"},
      {0x25, u"C:\\Windows\\system32"},
      {0x26, u"C:\\Program Files (x86)"},
      {0x28, u"C:\\Users\\admin"},
      {0x29, u"C:\\Windows\\SysWOW64"},
      {0x2A, u"C:\\Program Files (x86)"},
      {0x2B, u"C:\\Program Files (x86)\\Common Files"},
      {0x2C, u"C:\\Program Files (x86)\\Common Files"},
      {0x2E, u"C:\\Users\\Public\\Documents"},
  };
}

// The same object fills every interface slot, so a registry write, a file write and a process
// start all land in one shared model.
Platform FakeWindows::platform() { return Platform{*this, *this, *this, *this, *this, *this, *this, *this, *this}; }

void FakeWindows::AddFile(const ustring& path, const std::string& utf8) {
  // Stores the UTF-8 bytes as they are, with no BOM or UTF-16 conversion; FileText decodes either
  // form.
  files[path] = std::vector<uint8_t>(utf8.begin(), utf8.end());
}

std::string FakeWindows::FileText(const ustring& path) const {
  auto it = files.find(path);
  // A missing file and an empty file both give an empty string.
  if (it == files.end()) return {};
  return ToUtf8(DecodeText(it->second));
}

std::optional<FileVersion> FakeWindows::GetFileVersion(const ustring& path) {
  // The lookup key is the resolved path, so a long-path-prefixed or redirected path finds the
  // entry stored under its plain path.
  auto it = fileVersions.find(Resolve(path));
  if (it == fileVersions.end()) return std::nullopt;
  return it->second;
}

std::optional<ustring> FakeWindows::GetVersionString(const ustring& path, const ustring& name) {
  // Looks up the path exactly as given, ignoring case, with no resolving.
  auto file = versionStrings.find(path);
  if (file == versionStrings.end()) return std::nullopt;
  auto it = file->second.find(name);
  if (it == file->second.end()) return std::nullopt;
  return it->second;
}

ustring FakeWindows::GetEnvironmentVariable(const ustring& name) {
  auto it = environment.find(name);
  return it == environment.end() ? ustring() : it->second;
}

bool FakeWindows::SetCurrentFolder(const ustring& path) {
  // A folder unknown to the model leaves currentFolder unchanged.
  if (!FolderExists(path)) return false;
  currentFolder = path;
  return true;
}

NetUserInfo FakeWindows::GetNetUserInfo(const ustring& server, const ustring& user) {
  auto it = netUsers.find(server + u"\\" + user);
  return it == netUsers.end() ? NetUserInfo{2221, 0} : it->second;
}

bool FakeWindows::ImpersonateUser() {
  // Attempts are counted even when they fail. The impersonating flag, which GetSpecialFolder
  // consults, changes only on success.
  ++impersonations;
  if (impersonateWorks) impersonating = true;
  return impersonateWorks;
}

bool FakeWindows::RevertToSelf() {
  ++reverts;
  if (revertWorks) impersonating = false;
  return revertWorks;
}

std::string FakeWindows::EncodeAnsi(const ustring& text) {
  // Windows-1252 for the characters it shares with Latin-1.
  std::string out;
  // Any character above 0xFF becomes '?'; for example u"€" (0x20AC) encodes as "?".
  for (char16_t c : text) out.push_back(c < 0x100 ? char(c) : '?');
  return out;
}

std::optional<std::vector<uint8_t>> FakeWindows::LoadOwnResource(int type, int id) {
  // Numeric ids are stored as text, so LoadOwnResource(10, 20) finds the entry keyed {10, u"20"}.
  auto it = resources.find({type, ToText(id)});
  if (it == resources.end()) return std::nullopt;
  return it->second;
}

std::optional<std::vector<uint8_t>> FakeWindows::LoadOwnResource(const ustring& typeName, int id) {
  // Named types share the type -1 and fold the name into the id: typeName u"X" with id 3 looks up
  // {-1, u"X#3"}.
  auto it = resources.find({-1, typeName + u"#" + ToText(id)});
  if (it == resources.end()) return std::nullopt;
  return it->second;
}

ProcessResult FakeWindows::Run(const ustring& commandLine, bool hidden, bool wait) {
  runs.push_back({commandLine, hidden, wait});
  // Every call is recorded before onRun decides the result.
  return onRun ? onRun(commandLine) : ProcessResult{true, 0};
}

bool FakeWindows::Launch(const StartRecord& record, ProcessHandle* process) {
  starts.push_back(record);
  FakeProcess behaviour = onStart ? onStart(record) : FakeProcess{};
  // The handle is zeroed first, so a failed start or a start without a process leaves the caller
  // holding 0.
  if (process) *process = 0;
  if (!behaviour.started) return false;
  if (process && !behaviour.noProcessHandle) {
    *process = nextProcess_++;
    // The stored copy of the behaviour is what WaitForProcess counts down.
    liveProcesses[*process] = behaviour;
  }
  return true;
}

bool FakeWindows::ShellStart(const ShellRequest& request, ProcessHandle& process) {
  // Shell starts leave commandLine empty; the program is described by verb, file and parameters
  // instead.
  StartRecord record{StartKind::Shell, request.verb, request.file, request.parameters, u"", request.folder,
                     request.showState, request.owner};
  return Launch(record, &process);
}

bool FakeWindows::ShellOpen(const ShellRequest& request) {
  StartRecord record{StartKind::ShellOpen, request.verb, request.file, request.parameters, u"", request.folder,
                     request.showState, request.owner};
  // A null handle pointer means this start never enters liveProcesses.
  return Launch(record, nullptr);
}

bool FakeWindows::StartProcess(const ustring& commandLine, const ustring& folder, int showState,
                               ProcessHandle& process) {
  // Direct starts leave the shell fields empty and have no owner window.
  StartRecord record{StartKind::Direct, u"", u"", u"", commandLine, folder, showState, 0};
  return Launch(record, &process);
}

bool FakeWindows::StartAsLoggedOnUser(const ustring& commandLine, const ustring& folder, bool hidden,
                                      ProcessHandle* process) {
  if (process) *process = 0;
  // After ReleaseLoggedOnUserToken this fails without recording a start.
  if (!userTokenHeld) return false;
  // The hidden flag becomes showState: true gives 0, false gives 1.
  StartRecord record{StartKind::AsUser, u"", u"", u"", commandLine, folder, hidden ? 0 : 1, 0};
  return Launch(record, process);
}

bool FakeWindows::StartAtMediumIntegrity(const ustring& commandLine, const ustring& folder, bool hidden) {
  StartRecord record{StartKind::MediumIntegrity, u"", u"", u"", commandLine, folder, hidden ? 0 : 1, 0};
  return Launch(record, nullptr);
}

ProcessWait FakeWindows::WaitForProcess(ProcessHandle process, uint32_t milliseconds) {
  // The requested time is recorded but does not decide the result; each call uses up one slice.
  // With runsForSlices 2 the calls give TimedOut, TimedOut, then Ended.
  waits.push_back(milliseconds);
  auto it = liveProcesses.find(process);
  // An unknown or already closed handle fails, as does a behaviour with waitFails set.
  if (it == liveProcesses.end() || it->second.waitFails) return ProcessWait::Failed;
  if (it->second.runsForSlices > 0) {
    --it->second.runsForSlices;
    return ProcessWait::TimedOut;
  }
  return ProcessWait::Ended;
}

std::optional<uint32_t> FakeWindows::GetProcessExitCode(ProcessHandle process) {
  auto it = liveProcesses.find(process);
  if (it == liveProcesses.end()) return std::nullopt;
  return it->second.runsForSlices > 0 ? 259u : it->second.exitCode;  // STILL_ACTIVE while running
}

void FakeWindows::CloseProcess(ProcessHandle process) {
  // Only live handles are counted, so closing the same handle twice counts once.
  if (liveProcesses.erase(process)) ++closedProcesses;
}

uint32_t FakeWindows::AddRunningProcess(const ustring& image) {
  uint32_t id = 4000;
  // The new id is one above the highest running id, with 4000 as the minimum: after 4000 and 4005
  // the next is 4006.
  for (const RunningProcess& process : runningProcesses) id = std::max(id, process.id + 1);
  runningProcesses.push_back({id, image});
  return id;
}

namespace {

constexpr uint32_t kProcNotFound = 127, kMoreData = 234;

void EndRunningProcess(std::vector<RunningProcess>& running, uint32_t id) {
  std::erase_if(running, [id](const RunningProcess& process) { return process.id == id; });
}

}  // namespace

// The exit code argument is ignored.
bool FakeWindows::TerminateProcessById(uint32_t id, uint32_t) {
  terminationAttempts.push_back(id);
  auto failures = terminationFailures.find(id);
  // A positive count fails once per call and counts down, while -1 never reaches zero and so
  // always fails. With a count of 2, two calls fail and the third ends the process.
  if (failures != terminationFailures.end() && failures->second != 0) {
    if (failures->second > 0) --failures->second;
    return false;
  }
  size_t before = runningProcesses.size();
  EndRunningProcess(runningProcesses, id);
  // Returns true only when a process with that id was actually running.
  return runningProcesses.size() < before;
}

uint32_t FakeWindows::RmStartSession(uint32_t& session, ustring& key) {
  if (!restartManagerAvailable) return kProcNotFound;
  // A forced start error is returned before the session is counted.
  if (rmStartResult != 0) return rmStartResult;
  ++rmSessionsStarted;
  session = 7;
  key = u"fake-session-key";
  return 0;
}

uint32_t FakeWindows::RmRegisterFiles(uint32_t, const std::vector<ustring>& files) {
  if (!restartManagerAvailable) return kProcNotFound;
  // The files are recorded even when rmRegisterResult makes the call fail.
  rmRegistrations.push_back(files);
  return rmRegisterResult;
}

RestartManagerList FakeWindows::RmGetList(uint32_t, uint32_t room) {
  RestartManagerList list;
  if (!restartManagerAvailable) {
    list.error = kProcNotFound;
    return list;
  }
  // needed and the reboot reasons are filled even when room is too small, so the caller can retry.
  // For example, 3 apps with room 2 gives error 234, needed 3 and no apps.
  list.needed = uint32_t(rmApps.size());
  list.rebootReasons = rmRebootReasons;
  if (room < rmApps.size()) {
    list.error = kMoreData;
    return list;
  }
  list.apps = rmApps;
  return list;
}

uint32_t FakeWindows::RmShutdown(uint32_t, bool force) {
  if (!restartManagerAvailable) return kProcNotFound;
  rmShutdowns.push_back(force);
  // The force flag is recorded either way, but processes end only when the shutdown result is 0.
  if (rmShutdownResult == 0)
    for (const RestartManagerApp& app : rmApps) EndRunningProcess(runningProcesses, app.processId);
  return rmShutdownResult;
}

uint32_t FakeWindows::RmEndSession(uint32_t) {
  if (!restartManagerAvailable) return kProcNotFound;
  ++rmSessionsEnded;
  return 0;
}

std::optional<std::vector<uint8_t>> FakeWindows::LoadFileResource(const ustring& path, int type, int id) {
  // Only type 24 with id 1 is modelled; anything else returns nothing.
  if (type != 24 || id != 1) return std::nullopt;
  auto it = embeddedManifests.find(path);
  if (it == embeddedManifests.end()) return std::nullopt;
  return it->second;
}

bool FakeWindows::ClaimNamedMutex(const ustring& name) {
  // Claiming a mutex this process already holds succeeds and leaves lastError alone.
  if (mutexes.count(name)) return true;  // this process has it already
  if (mutexesElsewhere.count(name)) {
    lastError = 183;  // ERROR_ALREADY_EXISTS
    return false;
  }
  mutexes.insert(name);
  return true;
}

void FakeWindows::EndAbruptly(uint32_t exitCode) {
  // Handles and mutexes are cleared before the throw, so a test catching ProcessEnded sees the
  // state after the end.
  openFiles.clear();
  mutexes.clear();
  throw ProcessEnded{exitCode};
}

bool FakeWindows::HoldNamedMutex(const ustring& name) {
  // Unlike ClaimNamedMutex, this ignores mutexesElsewhere and always succeeds.
  mutexes.insert(name);
  return true;
}

void Bench::UseRealLanguageFile() {
  // Read and encoded once per test program: the fuzz targets make a bench per input.
  static const std::vector<uint8_t> resource = [] {
    std::ifstream in(QEL_SOURCE_DIR "/src/i18n/languages.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Newlines become CRLF and the text is stored as UTF-16 LE with a BOM.
    return EncodeUtf16LeWithBom(ReplaceAll(FromUtf8(text.str()), u"\n", u"\r\n"));
  }();
  // Each bench gets its own copy under the key that LoadOwnResource(10, 20) reads.
  windows.resources[{10, u"20"}] = resource;
}

void Bench::SetDefinition(const std::string& utf8Text) {
  // A definition file is read beside Setup only when the flag file asks for it.
  windows.AddFile(u"C:\\Dist\\QELset.dat", utf8Text);
  windows.AddFile(u"C:\\Dist\\bp-qelsetflag.dat", "");
}

}  // namespace qel::fake

namespace qel::fake {

// An unlisted code falls back to a generic text; for example 87 gives "System error 87.".
ustring FakeWindows::ErrorText(uint32_t error) {
  switch (error) {
    case 2: return u"The system cannot find the file specified.";
    case 3: return u"The system cannot find the path specified.";
    case 5: return u"Access is denied.";
    case 32: return u"The process cannot access the file because it is being used by another process.";
    case 112: return u"There is not enough space on the disk.";
    case 183: return u"Cannot create a file when that file already exists.";
    default: return u"System error " + ToText(static_cast<long long>(error)) + u".";
  }
}

}  // namespace qel::fake
