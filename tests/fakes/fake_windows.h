#pragma once
// An in-memory Windows for unit tests: every fact the engine asks for is a
// field to set, files and registry live in maps with Windows' rules
// (case-insensitive names, two registry views), and faults can be injected.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/setup_context.h"
#include "ui/ui_context.h"
#include "platform/platform.h"

namespace qel::fake {

// What EndAbruptly throws: the process is gone.
struct ProcessEnded {
  uint32_t exitCode;
};

// Case-insensitive key for paths and registry names.
struct NoCaseLess {
  bool operator()(const ustring& a, const ustring& b) const { return ToUpper(a) < ToUpper(b); }
};

class FakeWindows : public SystemInfo,
                    public Accounts,
                    public Registry,
                    public FileSystem,
                    public Resources,
                    public Processes,
                    public Dialogs,
                    public Security,
                    public TaskScheduler {
 public:
  FakeWindows();

  // ---- settable facts
  OsVersion os{10, 0, 19045, 2, 0, 0, 0x100, 1, u""};
  bool is64BitOs = true;
  ustring commandLine = u"\"C:\\Dist\\Setup.exe\"";
  ustring modulePath = u"C:\\Dist\\Setup.exe";
  std::map<ustring, FileVersion, NoCaseLess> fileVersions;
  std::map<ustring, std::map<ustring, ustring>, NoCaseLess> versionStrings;
  std::map<ustring, ustring, NoCaseLess> environment;
  bool themeActive = true;
  int depPolicy = 2;
  uint16_t systemLangId = 0x0409;
  ustring currentFolder = u"C:\\Dist";
  uint32_t lastError = 0;
  ustring now = u"12/12/2026 9:30:00 PM";
  LocalTime localTime{2026, 12, 12, 21, 30, 5};
  // Shell folders by CSIDL number as a 32-bit program sees them on 64-bit
  // Windows (set in the constructor); a number not here: the shell has none.
  std::map<int, ustring> specialFolders;
  ustring windowsFolder = u"C:\\Windows", systemFolder = u"C:\\Windows\\system32";
  // The logged-on user's own environment (read with the user's token).
  std::map<ustring, ustring, NoCaseLess> userEnvironment;
  // Fonts: requested face -> face the mapper gives; unknown faces give the default.
  ustring defaultFont = u"MS Shell Dlg";
  std::map<ustring, ustring, NoCaseLess> fontFaces{{u"Arial", u"Arial"}, {u"Tahoma", u"Tahoma"}};
  // Measurements: memory (nullopt: the call fails), disks by root ("C:\\"),
  // the screen, the locale's decimal separator.
  std::optional<MemoryStatus> memory = MemoryStatus{8ull << 30, 4ull << 30};
  std::map<ustring, DiskSpace, NoCaseLess> disks{{u"C:\\", DiskSpace{500ull << 30, 200ull << 30}}};
  DisplayMetrics display{1920, 1080, 32};
  ustring decimalSeparator = u".";
  ustring sysWow64Folder = u"C:\\Windows\\SysWOW64";
  bool restartWorks = true;
  int restarts = 0;
  // File-system redirection switch: its state and an injectable failure.
  bool fsRedirectionOff = false;
  // The Windows folder whose System32 is redirected to SysWOW64 while the
  // switch is on, as the x86-64 build does on a Windows with a 32-bit system
  // folder; empty (the default): nothing is redirected.
  ustring redirectedWindowsFolder;
  bool disableRedirectionWorks = true, revertRedirectionWorks = true;

  bool tokenIsAdmin = true;
  std::optional<ustring> samUserName = u"PC\\admin";
  std::optional<ustring> interactiveUser = u"PC\\admin";
  std::map<ustring, NetUserInfo, NoCaseLess> netUsers;  // by "server\user"
  int shellIsUserAnAdmin = 1;
  bool enablePrivilegeWorks = true;
  UserTokenOutcome userToken{1, true, u"C:\\Users\\user\\AppData\\Local\\Temp"};
  bool impersonateWorks = true, revertWorks = true;
  int impersonations = 0, reverts = 0;
  bool impersonating = false;
  // Where HKEY_CURRENT_USER leads while impersonating.
  ustring loggedOnUserHive = u"HKEY_USERS\\S-1-5-21-1001";
  // The logged-on user's shell folders, seen while impersonating (a number
  // not here: the same folder as Setup's own).
  std::map<int, ustring> userSpecialFolders;

  std::map<std::pair<int, ustring>, std::vector<uint8_t>> resources;  // by (type, id as text)

  struct RunRecord {
    ustring commandLine;
    bool hidden, wait;
  };
  std::vector<RunRecord> runs;
  std::function<ProcessResult(const ustring&)> onRun;  // default: started, exit 0

  // The separate start calls (ShellStart, ShellOpen, StartProcess and the
  // starts with another token), in order.
  enum class StartKind { Shell, ShellOpen, Direct, AsUser, MediumIntegrity };
  struct StartRecord {
    StartKind kind;
    ustring verb, file, parameters;  // shell starts
    ustring commandLine;             // the other starts
    ustring folder;
    int showState = 1;               // as asked; AsUser / MediumIntegrity: 0 hidden, 1 shown
    uintptr_t owner = 0;
  };
  std::vector<StartRecord> starts;
  // How a started program behaves: whether it starts, how many one-second
  // waits it runs for, its exit code; a shell start may give no process.
  struct FakeProcess {
    bool started = true;
    int runsForSlices = 0;  // waits of 1000 ms that time out before it ends
    uint32_t exitCode = 0;
    bool noProcessHandle = false;
    bool waitFails = false;
  };
  std::function<FakeProcess(const StartRecord&)> onStart;  // default: starts, ends at once, exit 0
  std::map<ProcessHandle, FakeProcess> liveProcesses;      // by handle, until closed
  std::vector<uint32_t> waits;                             // milliseconds of each wait
  int closedProcesses = 0;
  // SHGetFileInfoW SHGFI_EXETYPE answers by path (0 for others), and the
  // manifests embedded in program files.
  std::map<ustring, uint32_t, NoCaseLess> executableTypes;
  std::map<ustring, std::vector<uint8_t>, NoCaseLess> embeddedManifests;
  bool userTokenHeld = true;
  int userTokenReleases = 0;
  std::set<ustring> mutexes;

  struct Box {
    ustring text, caption;
    MessageBoxIcon icon;
  };
  std::vector<Box> messageBoxes;

  // ---- files: folders and files by full path, without long-path prefix or
  // trailing backslash (the file calls strip both); every drive root exists.
  std::set<ustring, NoCaseLess> folders;
  std::map<ustring, std::vector<uint8_t>, NoCaseLess> files;
  std::set<ustring, NoCaseLess> readOnlyFolders;  // writes below them fail
  // Attribute bits by path (files without an entry are "archive", 0x20).
  std::map<ustring, uint32_t, NoCaseLess> attributes;
  // Files another process holds open without sharing: opening, deleting,
  // moving or copying them fails with error 32.
  std::set<ustring, NoCaseLess> heldElsewhere;
  // Fault injection: each file call asks with its name ("OpenFile", "Read",
  // "Write", "Seek", "Close", "GetFacts", "FindEntries", "CreateFolder",
  // "RemoveFolder", "WriteFile", "AppendFile", "DeleteFile", "CopyFile",
  // "CopyNewFile", "MoveFile", "ReplaceFile", "ShellMove", "SetAttributes",
  // "ResetPermissions", "SetProgramFolderPermissions", "CreateOwnFolder",
  // "CreateShellLink") and its path (the handle's path for handle calls); a
  // non-zero answer is the Windows error the call fails with.
  std::function<uint32_t(std::string_view call, const ustring& path)> fileFault;
  struct OpenedFile {
    ustring path;
    bool write = false;
    uint64_t position = 0;
    bool readable = false;  // a write handle that may read too (OpenIdleJournal)
  };
  std::map<FileHandle, OpenedFile> openFiles;
  std::set<ustring, NoCaseLess> permissionsReset;
  // Folders made by CreateOwnFolder, with whether they were for the owners
  // only; folders given the permissions of Program Files.
  std::map<ustring, bool, NoCaseLess> ownFolders;
  std::set<ustring, NoCaseLess> programFolderPermissions;
  // Shell links written, by file (the file itself holds "[fake shell link]").
  std::map<ustring, ShellLink, NoCaseLess> shellLinks;
  // The file calls made, in order, each with the path as given
  // ("OpenFile \\?\C:\Dist\..." for a prefixed path).
  std::vector<std::string> fileCalls;
  void AddFile(const ustring& path, const std::string& utf8);
  std::string FileText(const ustring& path) const;  // UTF-16 LE (BOM) or bytes as is

  // ---- registry (tests/fakes/fake_registry.cpp): one tree of keys as
  // Windows stores it, each with its values, by full stored path such as
  // "HKEY_LOCAL_MACHINE\SOFTWARE\Wow6432Node\Vendor" (the root keys always
  // exist). The two views are Windows' mapping onto this tree
  // (RegistryLocation): the 32-bit view of HKLM\SOFTWARE lands in
  // SOFTWARE\Wow6432Node except for the shared keys (Classes among them,
  // but for its COM keys), HKEY_CLASSES_ROOT is HKLM\SOFTWARE\Classes, and
  // everything else is one key for both views (fake_registry.cpp lists the
  // exceptions). Creating a key creates its missing parents. Tests set
  // keys up through the Registry calls (SetValue, CreateKey) with the view a
  // program would use.
  using RegistryValues = std::map<ustring, RegistryValue, NoCaseLess>;
  // Windows' own top keys are there from the start.
  std::map<ustring, RegistryValues, NoCaseLess> registryKeys{
      {u"HKEY_LOCAL_MACHINE\\HARDWARE", {}},
      {u"HKEY_LOCAL_MACHINE\\SOFTWARE", {}},
      {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes", {}},
      {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Wow6432Node", {}},
      {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node", {}},
      {u"HKEY_LOCAL_MACHINE\\SYSTEM", {}},
      {u"HKEY_CURRENT_USER\\Software", {}},
      {u"HKEY_CURRENT_USER\\Software\\Classes", {}},
  };
  // The stored path of `key` under `root` seen through `view`.
  ustring RegistryLocation(RootKey root, const ustring& key, RegistryView view) const;
  // Fault injection: each registry call asks with its name ("KeyExists",
  // "ValueExists", "QueryValue", "CreateKey", "SetValue", "DeleteValue",
  // "DeleteKey", "ListKey") and the stored path of the key (RegistryLocation; DeleteKey
  // asks for every key of the tree, deepest first, and stops at the first
  // refusal like the real deletion); a non-zero answer is the Windows error
  // the call fails with.
  std::function<uint32_t(std::string_view call, const ustring& key)> registryFault;

  Platform platform();

  // SystemInfo
  OsVersion GetOsVersion() override { return os; }
  bool Is64BitOs() override { return is64BitOs; }
  ustring GetCommandLine() override { return commandLine; }
  ustring GetOwnModulePath() override { return modulePath; }
  std::optional<FileVersion> GetFileVersion(const ustring& path) override;
  std::optional<ustring> GetVersionString(const ustring& path, const ustring& name) override;
  ustring GetEnvironmentVariable(const ustring& name) override;
  bool IsThemeActive() override { return themeActive; }
  int GetSystemDepPolicy() override { return depPolicy; }
  uint16_t GetSystemDefaultLangId() override { return systemLangId; }
  ustring GetCurrentFolder() override { return currentFolder; }
  bool SetCurrentFolder(const ustring& path) override;
  ustring GetTempFolder() override { return environment[u"TEMP"]; }
  uint32_t LastError() override { return lastError; }
  ustring FormatNow() override { return now; }
  ustring GetSpecialFolder(int csidl) override {
    if (impersonating && userSpecialFolders.count(csidl)) return userSpecialFolders[csidl];
    auto it = specialFolders.find(csidl);
    return it == specialFolders.end() ? ustring() : it->second;
  }
  ustring GetWindowsFolder() override { return windowsFolder; }
  ustring GetSystemFolder() override { return systemFolder; }
  LocalTime LocalNow() override { return localTime; }
  std::string EncodeAnsi(const ustring& text) override;
  // Code page 65001 is UTF-8; every other one is Latin-1 here.
  ustring DecodeCodePage(const std::vector<uint8_t>& bytes, int codePage) override;
  std::string EncodeCodePage(const ustring& text, int codePage) override;
  void Pause(uint32_t milliseconds) override { pausedMilliseconds += milliseconds; }
  uint64_t pausedMilliseconds = 0;
  ustring DefaultFontFace() override { return defaultFont; }
  ustring ResolveFontFace(const ustring& face) override {
    auto it = fontFaces.find(face);
    return it == fontFaces.end() ? defaultFont : it->second;
  }
  std::optional<MemoryStatus> GetMemoryStatus() override { return memory; }
  std::optional<DiskSpace> GetDiskSpace(const ustring& root) override {
    auto it = disks.find(root);
    if (it == disks.end()) return std::nullopt;
    return it->second;
  }
  DisplayMetrics GetDisplayMetrics() override { return display; }
  ustring DecimalSeparator() override { return decimalSeparator; }
  ustring GetSysWow64Folder() override { return is64BitOs ? sysWow64Folder : ustring(); }
  bool RestartWindows() override {
    if (restartWorks) ++restarts;
    return restartWorks;
  }

  // Accounts
  bool ProcessTokenIsAdministrator() override { return tokenIsAdmin; }
  std::optional<ustring> GetSamUserName() override { return samUserName; }
  std::optional<ustring> QueryInteractiveUserName() override { return interactiveUser; }
  NetUserInfo GetNetUserInfo(const ustring& server, const ustring& user) override;
  int ShellIsUserAnAdmin() override { return shellIsUserAnAdmin; }
  bool EnablePrivilege(const ustring& name) override {
    if (enablePrivilegeWorks) enabledPrivileges.insert(name);
    return enablePrivilegeWorks;
  }
  bool DisablePrivilege(const ustring& name) override {
    enabledPrivileges.erase(name);
    return enablePrivilegeWorks;
  }
  std::set<ustring> enabledPrivileges;
  UserTokenOutcome AcquireLoggedOnUserToken(const ustring& loggedOnUser) override {
    userTokenAskedFor = loggedOnUser;
    return userToken;
  }
  ustring userTokenAskedFor;
  bool ImpersonateUser() override;
  bool RevertToSelf() override;
  ustring GetUserEnvironmentVariable(const ustring& name) override {
    auto it = userEnvironment.find(name);
    return it == userEnvironment.end() ? ustring() : it->second;
  }
  bool StartAsLoggedOnUser(const ustring& commandLine, const ustring& folder, bool hidden,
                           ProcessHandle* process) override;
  bool StartAtMediumIntegrity(const ustring& commandLine, const ustring& folder, bool hidden) override;
  void ReleaseLoggedOnUserToken() override {
    userTokenHeld = false;
    ++userTokenReleases;
  }
  // The SID of the user's hive (loggedOnUserHive below HKEY_USERS).
  ustring LoggedOnUserSid() override {
    if (!userTokenHeld || !StartsWithNoCase(loggedOnUserHive, u"HKEY_USERS\\")) return {};
    return loggedOnUserHive.substr(11);
  }

  // Registry
  bool KeyExists(RootKey root, const ustring& key, RegistryView view) override;
  bool ValueExists(RootKey root, const ustring& key, const ustring& name, RegistryView view) override;
  std::optional<RegistryValue> QueryValue(RootKey root, const ustring& key, const ustring& name,
                                          RegistryView view) override;
  bool CreateKey(RootKey root, const ustring& key, RegistryView view) override;
  bool SetValue(RootKey root, const ustring& key, const ustring& name, const RegistryValue& value,
                RegistryView view) override;
  bool DeleteValue(RootKey root, const ustring& key, const ustring& name, RegistryView view) override;
  bool DeleteKey(RootKey root, const ustring& key, RegistryView view) override;
  bool DeleteLeafKey(RootKey root, const ustring& key, RegistryView view) override;
  std::optional<KeyContents> ListKey(RootKey root, const ustring& key, RegistryView view) override;

  // FileSystem (tests/fakes/fake_files.cpp)
  bool FileExists(const ustring& path) override;
  bool FolderExists(const ustring& path) override;
  bool CreateFolder(const ustring& path) override;
  bool CreateOwnFolder(const ustring& path, bool ownersOnly) override;
  std::optional<std::vector<uint8_t>> ReadFile(const ustring& path) override;
  bool WriteFile(const ustring& path, const std::vector<uint8_t>& bytes) override;
  // Like Windows, a read-only file is not deleted.
  bool DeleteFile(const ustring& path) override;
  bool CopyFile(const ustring& from, const ustring& to) override;
  // Links are copies here (a fake file has one name); a file held elsewhere
  // or a refusal by `fileFault` ("CreateHardLink") fails.
  bool CreateHardLink(const ustring& link, const ustring& existing) override;
  bool CanWriteInFolder(const ustring& folder) override;
  // Folders whose permissions let standard users write.
  std::set<ustring, NoCaseLess> userWritableFolders;
  bool StandardUsersCanWrite(const ustring& folder) override { return userWritableFolders.count(folder) > 0; }
  bool AppendFile(const ustring& path, const std::vector<uint8_t>& bytes) override;
  bool SetAttributes(const ustring& path, uint32_t attributes) override;
  bool MoveFile(const ustring& from, const ustring& to) override;
  bool ReplaceFile(const ustring& from, const ustring& to) override;
  // Files Windows would delete at the next restart.
  std::vector<ustring> deleteAtRestart;
  bool DeleteFileAtRestart(const ustring& path) override {
    deleteAtRestart.push_back(path);
    return true;
  }
  // Written to PendingFileRenameOperations as Windows writes it; a fault
  // by `fileFault` ("MoveFileAtReboot") refuses.
  bool MoveFileAtReboot(const ustring& source, const ustring& target) override;
  // Short forms by long path; paths without one have none.
  std::map<ustring, ustring, NoCaseLess> shortPaths;
  ustring ShortPathOf(const ustring& path) override {
    auto found = shortPaths.find(path);
    return found == shortPaths.end() ? ustring() : found->second;
  }
  bool DisableFsRedirection() override {
    if (disableRedirectionWorks) fsRedirectionOff = true;
    return disableRedirectionWorks;
  }
  bool RevertFsRedirection() override {
    if (revertRedirectionWorks) fsRedirectionOff = false;
    return revertRedirectionWorks;
  }
  FileHandle OpenFile(const ustring& path, bool write, FileCreation creation) override;
  bool ReadFrom(FileHandle file, uint8_t* buffer, uint32_t count, uint32_t& done) override;
  bool WriteTo(FileHandle file, const uint8_t* bytes, uint32_t count, uint32_t& done) override;
  std::optional<int64_t> Seek(FileHandle file, int64_t distance, SeekOrigin origin) override;
  std::optional<uint64_t> SizeOf(FileHandle file) override;
  bool Flush(FileHandle file) override;
  bool Close(FileHandle file) override;
  std::optional<FileFacts> GetFacts(const ustring& path) override;
  std::optional<std::vector<FolderEntry>> FindEntries(const ustring& pattern) override;
  bool RemoveFolder(const ustring& path) override;
  bool CopyNewFile(const ustring& from, const ustring& to) override;
  uint32_t ShellMove(const ustring& from, const ustring& to, uint32_t flags, bool& aborted) override;
  bool ResetPermissions(const ustring& path) override;
  bool SetProgramFolderPermissions(const ustring& path) override;
  bool CreateShellLink(const ustring& file, const ShellLink& link) override;
  FileHandle CreateJournal(const ustring& path) override;
  FileHandle OpenIdleJournal(const ustring& path) override;
  bool MakeAdminsOnlyFolder(const ustring& path) override;
  // Folders whose owner is neither Administrators nor SYSTEM; folders made
  // for Administrators only.
  std::set<ustring, NoCaseLess> foreignOwnedFolders, adminsOnlyFolders;

  // Resources
  std::optional<std::vector<uint8_t>> LoadOwnResource(int type, int id) override;
  std::optional<std::vector<uint8_t>> LoadOwnResource(const ustring& typeName, int id) override;
  // Type 24, id 1 answers from embeddedManifests; nothing else is modelled.
  std::optional<std::vector<uint8_t>> LoadFileResource(const ustring& path, int type, int id) override;

  // Processes
  ProcessResult Run(const ustring& commandLine, bool hidden, bool wait) override;
  bool HoldNamedMutex(const ustring& name) override;
  bool NamedMutexExists(const ustring& name) override { return mutexes.count(name) > 0; }
  bool ClaimNamedMutex(const ustring& name) override;
  void ReleaseNamedMutex(const ustring& name) override { mutexes.erase(name); }
  std::set<ustring> mutexesElsewhere;  // held by other processes
  bool ShellStart(const ShellRequest& request, ProcessHandle& process) override;
  bool ShellOpen(const ShellRequest& request) override;
  bool StartProcess(const ustring& commandLine, const ustring& folder, int showState,
                    ProcessHandle& process) override;
  ProcessWait WaitForProcess(ProcessHandle process, uint32_t milliseconds) override;
  std::optional<uint32_t> GetProcessExitCode(ProcessHandle process) override;
  void CloseProcess(ProcessHandle process) override;
  uint32_t GetExecutableType(const ustring& path) override {
    auto it = executableTypes.find(path);
    return it == executableTypes.end() ? 0 : it->second;
  }

  // ---- Running programs and the Restart Manager (fake_windows.cpp).
  // The processes running now, with their image paths; every listing asked
  // for, in order.
  std::vector<RunningProcess> runningProcesses;
  std::vector<ProcessListing> processListings;
  // Terminations asked for (ids, in order) and how many attempts for an id
  // fail before one works (-1: every one fails). An ended process leaves
  // `runningProcesses`.
  std::vector<uint32_t> terminationAttempts;
  std::map<uint32_t, int> terminationFailures;
  // The Restart Manager: without it every call answers 127, as on Windows
  // before Vista. The files registered (one list per call), the
  // applications it finds using them, its reboot reasons, and the results of
  // registering and shutting down; a shutdown that works ends the
  // applications' processes. Sessions started and ended, and the force flag
  // of each shutdown.
  bool restartManagerAvailable = true;
  uint32_t rmStartResult = 0, rmRegisterResult = 0, rmShutdownResult = 0;
  std::vector<std::vector<ustring>> rmRegistrations;
  std::vector<RestartManagerApp> rmApps;
  uint32_t rmRebootReasons = 0;
  std::vector<bool> rmShutdowns;
  int rmSessionsStarted = 0, rmSessionsEnded = 0;
  // Adds a running process; its id is the next free one from 4000.
  uint32_t AddRunningProcess(const ustring& image);

  std::vector<RunningProcess> ListProcesses(ProcessListing how) override {
    processListings.push_back(how);
    return runningProcesses;
  }
  bool TerminateProcessById(uint32_t id, uint32_t exitCode) override;
  uint32_t RmStartSession(uint32_t& session, ustring& key) override;
  uint32_t RmRegisterFiles(uint32_t session, const std::vector<ustring>& files) override;
  RestartManagerList RmGetList(uint32_t session, uint32_t room) override;
  uint32_t RmShutdown(uint32_t session, bool force) override;
  uint32_t RmEndSession(uint32_t session) override;

  // Dialogs
  void MessageBox(const ustring& text, const ustring& caption, MessageBoxIcon icon) override {
    messageBoxes.push_back({text, caption, icon});
  }
  uintptr_t ActiveWindow() override { return activeWindow; }
  int ShowMessageBox(const ustring& text, const ustring& caption, uint32_t style, const ustring& iconResource,
                     uintptr_t owner) override {
    shownBoxes.push_back({text, caption, style, iconResource, owner});
    return messageBoxAnswer;
  }
  void ProcessPendingMessages() override { ++pendingMessageRuns; }
  uintptr_t activeWindow = 0;
  struct ShownBox {
    ustring text, caption;
    uint32_t style;
    ustring iconResource;
    uintptr_t owner;
  };
  std::vector<ShownBox> shownBoxes;
  int messageBoxAnswer = 1;
  int pendingMessageRuns = 0;

 private:
  // The registry model (fake_registry.cpp).
  RegistryValues* FindKey(const ustring& location);
  bool RegistryRefused(std::string_view call, const ustring& location);
  void CreateWithParents(RootKey root, const ustring& key, RegistryView view);
  // The path a file call reaches: without the long-path prefix and trailing
  // backslashes, and redirected while the switch is on.
  ustring Resolve(const ustring& path) const;
  bool Writable(const ustring& path) const;
  // The file model (fake_files.cpp).
  bool IsFolder(const ustring& plainPath) const;
  bool Refused(std::string_view call, const ustring& path);
  bool CopyBetween(const ustring& plainFrom, const ustring& plainTo);
  bool Fail(uint32_t error);
  bool IsOpen(const ustring& plainPath) const;
  uint32_t MissingError(const ustring& plainPath) const;
  void MoveTree(const ustring& from, const ustring& to);
  FileHandle nextHandle_ = 1;
  // Records a start and asks onStart how it goes; a started program with a
  // process gets a handle in `process` when the caller takes one.
  bool Launch(const StartRecord& record, ProcessHandle* process);
  ProcessHandle nextProcess_ = 1000;

  // ==== Self-registering libraries and fonts (tests/fakes/fake_engine.cpp) ====
 public:
  // Every RunLibraryExport call, in order; `onLibraryExport` says how it
  // goes. Without it, a file of `files` loads and its export runs and
  // returns S_OK; any other path fails to load with error 126.
  struct LibraryExportRecord {
    ustring path;
    std::string entry;
    uint32_t milliseconds = 0;
  };
  std::vector<LibraryExportRecord> libraryExports;
  std::function<LibraryCallResult(const LibraryExportRecord&)> onLibraryExport;
  // Font files by path: what the font table describes them as and how many
  // fonts each holds. AddFontFile loads such a file when it exists in
  // `files`; the table then describes it (unless `fontDescriptions` is
  // off, as under Wine). Files already in the table are in `loadedFonts`.
  struct FontFile {
    ustring description;
    int fonts = 1;
  };
  std::map<ustring, FontFile, NoCaseLess> fontFiles;
  std::set<ustring, NoCaseLess> loadedFonts;
  bool fontDescriptions = true;
  int fontChangeBroadcasts = 0;
  int shellNotifications = 0;

  LibraryCallResult RunLibraryExport(const ustring& path, const std::string& entry, uint32_t milliseconds) override;
  std::optional<ustring> DescribeLoadedFont(const ustring& path) override;
  int AddFontFile(const ustring& path) override;
  bool RemoveFontFile(const ustring& path) override;
  void BroadcastFontChange() override { ++fontChangeBroadcasts; }
  void NotifyShellOfChanges() override { ++shellNotifications; }
  // A few of Windows' texts; others read "System error <n>.".
  ustring ErrorText(uint32_t error) override;
  // System Restore: points begun (description), ended and removed, by
  // sequence number; `restorePointsWork` off makes every call fail.
  bool restorePointsWork = true;
  std::vector<ustring> restorePointsBegun;
  std::vector<int64_t> restorePointsEnded, restorePointsRemoved;
  std::optional<int64_t> BeginRestorePoint(const ustring& description) override {
    if (!restorePointsWork) return std::nullopt;
    restorePointsBegun.push_back(description);
    return int64_t(100 + restorePointsBegun.size());
  }
  bool EndRestorePoint(int64_t sequence) override {
    if (restorePointsWork) restorePointsEnded.push_back(sequence);
    return restorePointsWork;
  }
  bool RemoveRestorePoint(int64_t sequence) override {
    if (restorePointsWork) restorePointsRemoved.push_back(sequence);
    return restorePointsWork;
  }
  // SHA-256 by a small implementation of the tests' own
  // (tests/fakes/fake_sha256.cpp, checked against the standard's test
  // vectors); `sha256Works` off: the provider cannot be had.
  bool sha256Works = true;
  std::optional<std::array<uint8_t, 32>> Sha256(const std::vector<uint8_t>& bytes) override;
  // ==== Security descriptors and account rights (tests/fakes/fake_security.cpp) ====
  // Security descriptors as SDDL by object ("FILE:" + path, "REG:" + the
  // key's stored path); an existing object without one has `defaultSddl`.
  // ApplyEntry writes its entry as "(A;OICI;0x1301bf;;;S-1-5-32-545)"
  // ("D" for deny): set and revoke drop the trustee's own (not inherited)
  // entries first, deny goes first in the DACL.
  std::map<ustring, ustring, NoCaseLess> securityDescriptors;
  ustring defaultSddl = u"O:BAG:SYD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)";
  // Fault injection: "ReadSecurity", "WriteSecurity", "ApplyEntry" with the
  // object's key; a non-zero answer is the Windows error.
  std::function<uint32_t(std::string_view call, const ustring& object)> securityFault;
  ustring ownUserSid = u"S-1-5-21-1000-500";
  // Accounts by SID ("DOMAIN\name"); LookupAccountNameW matches the whole
  // name or the name without its domain.
  std::map<ustring, ustring, NoCaseLess> accountNames{
      {u"S-1-5-32-544", u"BUILTIN\\Administrators"}, {u"S-1-5-32-545", u"BUILTIN\\Users"},
      {u"S-1-5-32-546", u"BUILTIN\\Guests"},         {u"S-1-1-0", u"\\Everyone"},
      {u"S-1-5-21-1000-500", u"PC\\admin"},          {u"S-1-5-21-1000-1001", u"PC\\user"},
  };
  ustring computerName = u"PC";
  // The local security policy: the SIDs holding each right; status faults
  // for listing and changing.
  std::map<ustring, std::set<ustring, NoCaseLess>> accountRights;
  uint32_t listRightsStatus = 0, changeRightStatus = 0;
  struct RightChange {
    ustring sid, right;
    bool add;
  };
  std::vector<RightChange> rightChanges;
  std::vector<bool> policyRefreshes;  // true: the computer's

  // The key of an object in `securityDescriptors`, and whether it exists.
  ustring SecurityKey(const SecuredObject& object) const;
  SecurityText ReadSecurity(const SecuredObject& object, uint32_t parts) override;
  uint32_t WriteSecurity(const SecuredObject& object, const ustring& sddl, uint32_t parts) override;
  uint32_t ApplyEntry(const SecuredObject& object, const AccessEntry& entry) override;
  ustring OwnUserSid() override { return ownUserSid; }
  std::optional<ustring> AccountOfSid(const ustring& sid) override;
  std::optional<ustring> SidOfAccount(const ustring& account) override;
  ustring ComputerName() override { return computerName; }
  RightHolders AccountsWithRight(const ustring& right) override;
  uint32_t ChangeAccountRight(const ustring& sid, const ustring& right, bool add) override;
  bool RefreshPolicy(bool computer, bool) override {
    policyRefreshes.push_back(computer);
    return true;
  }

  // Stands for the process's end: every handle and mutex of it goes, and
  // ProcessEnded is thrown past the engine (it is no std::exception).
  void EndAbruptly(uint32_t exitCode) override;
  // ==== end of self-registering libraries and fonts ====

  // ==== Task Scheduler (tests/fakes/fake_tasks.cpp) ====
  // Tasks by full path ("\Vendor\Nightly"), with the definition they were
  // registered with (or, registered from an export, its XML alone), and
  // the folders of the task tree ("\" is always there). A task's export is
  // "<Task>" + path + "</Task>" unless it came from an export.
  struct FakeTask {
    TaskDefinitionRequest definition;
    ustring xml;
    bool hidden = false;
  };
  std::map<ustring, FakeTask, NoCaseLess> tasks;
  std::set<ustring, NoCaseLess> taskFolders{u"\\"};
  bool taskSchedulerAvailable = true;
  // Property names (as TaskRegistration names them) the definition refuses.
  std::set<ustring> refusedTaskProperties;
  // Tasks that ask for the highest run level are not registered (a
  // context that may not register elevated tasks).
  bool elevatedTasksRefused = false;
  std::vector<TaskDefinitionRequest> taskRegistrations;  // every registration asked for
  std::vector<TaskRunCall> taskRuns;
  std::vector<ustring> tasksStopped;
  uint32_t consoleSession = 1;
  // Fault injection: each call asks with its name ("RegisterTask",
  // "RegisterTaskXml", "ExportTask", "StopTask", "DeleteTask", "ListTasks",
  // "ListTaskFolders", "CreateTaskFolder", "DeleteTaskFolder", "RunTask")
  // and the folder or task path; true refuses it.
  std::function<bool(std::string_view call, const ustring& path)> taskFault;

  bool Available() override { return taskSchedulerAvailable; }
  TaskRegistration RegisterTask(const TaskDefinitionRequest& task) override;
  bool RegisterTaskXml(const ustring& folder, const ustring& name, const ustring& xml) override;
  std::optional<ustring> ExportTask(const ustring& folder, const ustring& name) override;
  bool StopTask(const ustring& folder, const ustring& name) override;
  bool DeleteTask(const ustring& folder, const ustring& name) override;
  std::optional<std::vector<ustring>> ListTasks(const ustring& folder, bool includeHidden) override;
  std::optional<std::vector<ustring>> ListTaskFolders(const ustring& folder) override;
  bool CreateTaskFolder(const ustring& folder) override;
  bool DeleteTaskFolder(const ustring& folder) override;
  bool RunTask(const TaskRunCall& call) override;
  uint32_t ActiveConsoleSession() override { return consoleSession; }
  // ==== end of Task Scheduler ====
};

// Records what the engine asked of the windows.
class FakeUi : public NoticeDialog, public WelcomeWindow, public FrontEnds, public CloseProcessQuestion {
 public:
  // The lists of programs the close question showed, and its answer; what
  // happens while it is shown.
  std::vector<ustring> closeQuestions;
  bool closeAnswer = true;
  std::function<void()> onCloseQuestion;
  bool AskToClose(const SetupState&, const ustring& programs) override {
    closeQuestions.push_back(programs);
    if (onCloseQuestion) onCloseQuestion();
    return closeAnswer;
  }

  std::vector<ustring> notices;
  int answer = kAnswerOk;
  bool formsAvailable = true;
  std::vector<std::pair<FrontEndForm, bool>> frontEnds;  // form, unattended
  bool welcomeShown = false, welcomeHidden = false, welcomeUnloaded = false;
  bool fadeTimer = false, startTimer = false;
  ustring welcomeCaption, welcomeTitle;
  int welcomeCaptionSize = 0;
  std::vector<std::tuple<int, int, int>> backgrounds;

  std::function<void(const ustring&)> onNotice;  // called as each notice is shown

  int MsgBoxCustom(SetupState& state, NoticeButtons, bool, int, const ustring&) override {
    notices.push_back(state.MessageText);
    if (onNotice) onNotice(state.MessageText);
    return answer;
  }
  void SetIcon() override {}
  void SetTitle(const ustring& title) override { welcomeTitle = title; }
  void SetCaption(const ustring& text, int size) override { welcomeCaption = text, welcomeCaptionSize = size; }
  void SetBackground(int r, int g, int b) override { backgrounds.emplace_back(r, g, b); }
  void SetFadeTimer(bool on) override { fadeTimer = on; }
  void SetStartTimer(bool on) override { startTimer = on; }
  void Show() override { welcomeShown = true; }
  void Hide() override { welcomeHidden = true; }
  void Unload() override { welcomeUnloaded = true; }
  void ApplyLanguageFont(const SetupState&) override {}
  bool Show(FrontEndForm form) override {
    frontEnds.emplace_back(form, false);
    return formsAvailable;
  }
  bool StartUnattended(FrontEndForm form) override {
    frontEnds.emplace_back(form, true);
    return formsAvailable;
  }

  SetupUi ui() { return SetupUi{*this, *this, *this, this}; }
};

// A whole test bench: fake Windows, fake windows, a state and the context.
struct Bench {
  FakeWindows windows;
  FakeUi fakeUi;
  Platform os = windows.platform();
  SetupUi ui = fakeUi.ui();
  SetupState state;
  UiContext ctx{{state, os}, ui};

  // Runs `step`; a refusal is presented through the fake windows (so that
  // `fakeUi.notices` and the silent error file show it). Returns the exit
  // code when Setup ends, or -1 when the step returns.
  int RunToEnd(const std::function<void()>& step);

  // Loads the real built-in language file as resource 20.
  void UseRealLanguageFile();
  // Puts a definition beside Setup (C:\Dist\QELset.dat) with the flag file
  // that tells Setup to read it (bp-qelsetflag.dat).
  void SetDefinition(const std::string& utf8Text);
};

}  // namespace qel::fake
