#pragma once
// What the engine needs from Windows, in plain C++ types. The Win32 build
// implements these in platform/win32; unit tests use the in-memory Windows
// under tests/fakes, where every fact can be set and every fault injected.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"

namespace qel {

// ---- System facts ---------------------------------------------------------

struct OsVersion {
  int major = 0, minor = 0, build = 0;
  int platformId = 2;  // 2 = NT family
  int servicePackMajor = 0, servicePackMinor = 0;
  int suiteMask = 0, productType = 1;
  ustring servicePackText;  // "Service Pack 1" or empty
};

struct MemoryStatus {
  uint64_t totalPhysical = 0, freePhysical = 0;
};

struct DiskSpace {
  uint64_t total = 0, free = 0;
};

struct DisplayMetrics {
  int width = 0, height = 0;
  int bitsPerPixel = 0;
};

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

struct FileVersion {
  int major = 0, minor = 0, build = 0, revision = 0;
};

// How a run of a DLL's export went (SystemInfo::RunLibraryExport).
enum class LibraryCallStatus {
  Ran,           // the export ran to its end; `returned` is its HRESULT
  NotLoaded,     // the DLL could not be loaded; `error` says why
  NoEntryPoint,  // the DLL has no such export
  ThreadFailed,  // no thread could be started for it; `error` says why
  TimedOut,      // still running when the wait ended
};

struct LibraryCallResult {
  LibraryCallStatus status = LibraryCallStatus::NotLoaded;
  uint32_t returned = 0;  // HRESULT of an export that ran
  uint32_t error = 0;     // Windows error of a failed load or thread start
};

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  virtual OsVersion GetOsVersion() = 0;
  virtual bool Is64BitOs() = 0;
  // The process's full command line as Windows gives it.
  virtual ustring GetCommandLine() = 0;
  // Full path of the running program.
  virtual ustring GetOwnModulePath() = 0;
  // Version resource of a file: the fixed file version, and one string of its
  // first string table ("FileDescription", "Comments", ...). The path passes
  // the file-system redirection switch like every file call.
  virtual std::optional<FileVersion> GetFileVersion(const ustring& path) = 0;
  virtual std::optional<ustring> GetVersionString(const ustring& path, const ustring& name) = 0;
  // Environment variable; empty when not set.
  virtual ustring GetEnvironmentVariable(const ustring& name) = 0;
  virtual bool IsThemeActive() = 0;
  // GetSystemDEPPolicy: 0..3, or -1 when the call is not available or fails.
  virtual int GetSystemDepPolicy() = 0;
  virtual uint16_t GetSystemDefaultLangId() = 0;
  virtual ustring GetCurrentFolder() = 0;
  virtual bool SetCurrentFolder(const ustring& path) = 0;
  // GetTempPath without the trailing backslash.
  virtual ustring GetTempFolder() = 0;
  // Last system error of the calling thread (GetLastError).
  virtual uint32_t LastError() = 0;
  // The system's own text for an error number (FormatMessageW), without the
  // final line break; empty when Windows has none.
  virtual ustring ErrorText(uint32_t error) = 0;
  // The current local date and time in the system's short date and long
  // time formats, separated by a blank.
  virtual ustring FormatNow() = 0;
  // Text in the system's ANSI code page (characters it lacks become "?").
  virtual std::string EncodeAnsi(const ustring& text) = 0;
  // The face of a font created with the system's default face, and the face
  // the font mapper really uses when `face` is asked for.
  virtual ustring DefaultFontFace() = 0;
  virtual ustring ResolveFontFace(const ustring& face) = 0;

  // ---- Folders and clock for the definition's path keywords
  // The shell's folder for a CSIDL number (SHGetSpecialFolderLocation), as a
  // 32-bit program sees it: on 64-bit Windows Program Files and Common Files
  // are the (x86) ones (platform/bitness.h). Empty when the shell has none.
  virtual ustring GetSpecialFolder(int csidl) = 0;
  // GetWindowsDirectoryW and GetSystemDirectoryW, without trailing backslash.
  virtual ustring GetWindowsFolder() = 0;
  virtual ustring GetSystemFolder() = 0;
  // The local date and time now.
  virtual LocalTime LocalNow() = 0;

  // ---- Measurements for the hardware requirements and the log
  // Physical memory (GlobalMemoryStatusEx); nullopt when it cannot be read.
  virtual std::optional<MemoryStatus> GetMemoryStatus() = 0;
  // Size and free bytes of the disk holding `root` ("C:\\"): the free bytes
  // of the disk, not the caller's quota. nullopt when the call fails.
  virtual std::optional<DiskSpace> GetDiskSpace(const ustring& root) = 0;
  // The primary screen in pixels and the desktop's bits per pixel.
  virtual DisplayMetrics GetDisplayMetrics() = 0;
  // The user's locale decimal separator ("." or ",", ...).
  virtual ustring DecimalSeparator() = 0;
  // GetSystemWow64DirectoryW without trailing backslash; empty on 32-bit Windows.
  virtual ustring GetSysWow64Folder() = 0;
  // ExitWindowsEx with EWX_REBOOT; the caller enables the shutdown privilege.
  virtual bool RestartWindows() = 0;

  // ---- Text in Windows code pages (0 = the system's ANSI code page)
  // MultiByteToWideChar / WideCharToMultiByte with that code page.
  virtual ustring DecodeCodePage(const std::vector<uint8_t>& bytes, int codePage) = 0;
  virtual std::string EncodeCodePage(const ustring& text, int codePage) = 0;
  // Sleep.
  virtual void Pause(uint32_t milliseconds) = 0;

  // ---- Self-registering libraries and fonts for the file installation
  // Loads the DLL by its full path (LOAD_WITH_ALTERED_SEARCH_PATH: its own
  // folder serves its imports), runs the export `entry` (an
  // "HRESULT STDAPICALLTYPE entry(void)" such as DllRegisterServer) on a
  // thread of its own with COM initialised as regsvr32 does, waits up to
  // `milliseconds` and frees the DLL. An entry that has not ended by then is
  // left running (nothing stops a thread safely) and the DLL stays loaded
  // until it ends. The path passes the file-system redirection switch like
  // every file call.
  virtual LibraryCallResult RunLibraryExport(const ustring& path, const std::string& entry,
                                             uint32_t milliseconds) = 0;
  // GetFontResourceInfoW with QFR_DESCRIPTION for a font file: its
  // description when the system font table holds the file; nullopt otherwise.
  virtual std::optional<ustring> DescribeLoadedFont(const ustring& path) = 0;
  // AddFontResourceW / RemoveFontResourceW: the number of fonts added (0 on
  // failure) / whether the file's fonts were removed.
  virtual int AddFontFile(const ustring& path) = 0;
  virtual bool RemoveFontFile(const ustring& path) = 0;
  // Tells every top-level window that the fonts changed (WM_FONTCHANGE),
  // without waiting on a window that does not answer.
  virtual void BroadcastFontChange() = 0;
  // SHChangeNotify(SHCNE_ASSOCCHANGED): the shell reads file types, icons and
  // the Start menu again.
  virtual void NotifyShellOfChanges() = 0;

  // ---- System Restore (SRSetRestorePointW, SRRemoveRestorePoint)
  // Begins an application-install restore point with `description` (cut to
  // the API's 256 characters): its sequence number, nullopt on failure.
  virtual std::optional<int64_t> BeginRestorePoint(const ustring& description) = 0;
  // Ends the restore point begun with `sequence`.
  virtual bool EndRestorePoint(int64_t sequence) = 0;
  // Removes it again (an installation that was taken back).
  virtual bool RemoveRestorePoint(int64_t sequence) = 0;

  // SHA-256 of `bytes` through the system's cryptographic provider; nullopt
  // when the provider cannot be had.
  virtual std::optional<std::array<uint8_t, 32>> Sha256(const std::vector<uint8_t>& bytes) = 0;

  // Ends this process at once (TerminateProcess on itself): no clean-up,
  // no destructors. Only the crash points of the tests use it, to stand for
  // a power loss or a killed Setup.
  virtual void EndAbruptly(uint32_t exitCode) = 0;
};

// ---- Accounts and tokens --------------------------------------------------

// A process handle a start gave the caller; 0 = none.
using ProcessHandle = uint64_t;

// Result of looking up an account with NetUserGetInfo at level 2.
struct NetUserInfo {
  uint32_t status = 0;  // NERR_Success (0) or the failure code
  uint32_t privilege = 0;  // USER_PRIV_GUEST 0, USER_PRIV_USER 1, USER_PRIV_ADMIN 2
};

// Outcome of finding the logged-on user's shell and taking its token.
// Whether a token whose user is `sid` / `account` (DOMAIN\name) may stand
// for the logged-on user: never a service account (SYSTEM, LOCAL SERVICE,
// NETWORK SERVICE, a service's own SID), and only the logged-on user's own
// account when that is known.
inline bool IsLoggedOnUsersToken(const ustring& sid, const ustring& account, const ustring& loggedOnUser) {
  for (const char16_t* service : {u"S-1-5-18", u"S-1-5-19", u"S-1-5-20"})
    if (sid == service) return false;
  if (sid.starts_with(u"S-1-5-80-") || sid.empty()) return false;
  if (loggedOnUser.empty()) return true;
  if (account.size() != loggedOnUser.size()) return false;
  for (size_t i = 0; i < account.size(); ++i) {
    auto up = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
    if (up(account[i]) != up(loggedOnUser[i])) return false;
  }
  return true;
}

struct UserTokenOutcome {
  int result = 0;  // 0 no shell process found, 1 token taken and probed, 2 could not revert
  bool tokenReady = false;
  ustring userTempFolder;  // the user's TMP, else TEMP
};

class Accounts {
 public:
  virtual ~Accounts() = default;
  // Membership of the process token in BUILTIN\Administrators, whatever the
  // group's attributes (a UAC-filtered administrator counts). False on failure.
  virtual bool ProcessTokenIsAdministrator() = 0;
  // GetUserNameExW(NameSamCompatible); nullopt when the call fails.
  virtual std::optional<ustring> GetSamUserName() = 0;
  // Win32_ComputerSystem.UserName through WMI: nullopt on any error, an empty
  // string when the property is null (nobody logged on interactively).
  virtual std::optional<ustring> QueryInteractiveUserName() = 0;
  virtual NetUserInfo GetNetUserInfo(const ustring& server, const ustring& user) = 0;
  // The shell's IsUserAnAdmin (shell32 ordinal 680): 1 yes, 0 no, 2 call failed.
  virtual int ShellIsUserAnAdmin() = 0;
  // Enables a privilege ("SeDebugPrivilege", ...) in the process token.
  virtual bool EnablePrivilege(const ustring& name) = 0;
  // Clears SE_PRIVILEGE_ENABLED of a privilege in the process token.
  virtual bool DisablePrivilege(const ustring& name) = 0;
  // Takes the token of a process of the console session that belongs to
  // `loggedOnUser` (DOMAIN\name, as the interactive user is reported): see
  // IsLoggedOnUsersToken. Any other account's token, a service's above all,
  // is passed over.
  virtual UserTokenOutcome AcquireLoggedOnUserToken(const ustring& loggedOnUser) = 0;
  // ImpersonateLoggedOnUser with the token taken above / RevertToSelf.
  virtual bool ImpersonateUser() = 0;
  virtual bool RevertToSelf() = 0;
  // A variable of the logged-on user's own environment, read with the token
  // taken above (ExpandEnvironmentStringsForUserW); empty when it is not set
  // or no token is held.
  virtual ustring GetUserEnvironmentVariable(const ustring& name) = 0;
  // CreateProcessWithTokenW with the token taken above: no logon flags, the
  // command as command line, no environment block, `folder` as working
  // folder (none when empty); hidden: STARTF_USESHOWWINDOW with SW_HIDE. When
  // `process` is given it receives the process handle (the caller closes
  // it). False when no token is held or the start fails.
  virtual bool StartAsLoggedOnUser(const ustring& commandLine, const ustring& folder, bool hidden,
                                   ProcessHandle* process) = 0;
  // Starts the command with a duplicate of the token of a medium-integrity
  // process of the console session (the shell first), as above without
  // waiting; false when no such process could start it.
  virtual bool StartAtMediumIntegrity(const ustring& commandLine, const ustring& folder, bool hidden) = 0;
  // Closes the logged-on user's token, when one is held.
  virtual void ReleaseLoggedOnUserToken() = 0;
  // The security identifier of the user of the token taken above, as text
  // ("S-1-5-21-..."): the name of that user's hive under HKEY_USERS. Empty
  // when no token is held.
  virtual ustring LoggedOnUserSid() = 0;
};

// ---- Registry -------------------------------------------------------------

enum class RootKey { ClassesRoot, CurrentUser, LocalMachine, Users, CurrentConfig };
enum class RegistryView { Bits32, Bits64 };

struct RegistryValue {
  enum class Type { String, ExpandString, MultiString, Dword, Qword, Binary };
  Type type = Type::String;
  ustring text;                // String, ExpandString; MultiString joined by NUL
  uint64_t number = 0;         // Dword, Qword
  std::vector<uint8_t> bytes;  // Binary
  static RegistryValue String(ustring s) { RegistryValue v; v.text = std::move(s); return v; }
  static RegistryValue Dword(uint32_t n) { RegistryValue v; v.type = Type::Dword; v.number = n; return v; }
};

// The names a key holds: its subkeys and its values ("" is the default value).
struct KeyContents {
  std::vector<ustring> subkeys, values;
};

// Every call names its view explicitly (KEY_WOW64_32KEY or KEY_WOW64_64KEY).
class Registry {
 public:
  virtual ~Registry() = default;
  virtual bool KeyExists(RootKey root, const ustring& key, RegistryView view) = 0;
  virtual bool ValueExists(RootKey root, const ustring& key, const ustring& name, RegistryView view) = 0;
  virtual std::optional<RegistryValue> QueryValue(RootKey root, const ustring& key, const ustring& name,
                                                  RegistryView view) = 0;
  virtual bool CreateKey(RootKey root, const ustring& key, RegistryView view) = 0;
  // Creates the key when missing.
  virtual bool SetValue(RootKey root, const ustring& key, const ustring& name, const RegistryValue& value,
                        RegistryView view) = 0;
  virtual bool DeleteValue(RootKey root, const ustring& key, const ustring& name, RegistryView view) = 0;
  // Deletes the key with everything under it.
  virtual bool DeleteKey(RootKey root, const ustring& key, RegistryView view) = 0;
  // Deletes the key only when it has no subkeys (RegDeleteKeyExW); the
  // Windows error is left for SystemInfo::LastError otherwise.
  virtual bool DeleteLeafKey(RootKey root, const ustring& key, RegistryView view) = 0;
  // The names of the key's subkeys and values (RegEnumKeyExW, RegEnumValueW);
  // nullopt when the key cannot be opened or read.
  virtual std::optional<KeyContents> ListKey(RootKey root, const ustring& key, RegistryView view) = 0;
};

// ---- Files ----------------------------------------------------------------

// An open file of the file primitives; 0 = none.
using FileHandle = uint64_t;

enum class FileCreation { OpenExisting, CreateAlways, OpenAlways };
enum class SeekOrigin { Begin, Current, End };

// What GetFileAttributesExW tells of a path.
struct FileFacts {
  uint32_t attributes = 0;
  uint64_t size = 0;
};

// One entry of a folder listing (FindFirstFileW / FindNextFileW).
struct FolderEntry {
  ustring name;
  uint32_t attributes = 0;
  uint64_t size = 0;
};

// What a shell link (.lnk) points to and how it starts its program.
struct ShellLink {
  ustring target, workingFolder, arguments, description;
  ustring iconFile;  // empty: no icon of its own
  int iconIndex = 0;
  int showCommand = 5;  // SW_SHOWNORMAL; 3 maximized, 7 minimized
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual bool FileExists(const ustring& path) = 0;
  virtual bool FolderExists(const ustring& path) = 0;
  virtual bool CreateFolder(const ustring& path) = 0;
  // A new folder that must not exist yet (an existing one is refused, so a
  // folder someone else prepared is never taken). With `ownersOnly` only this
  // account, Administrators and SYSTEM get access to it (not inherited from
  // its parent): for an elevated run working in a shared place.
  virtual bool CreateOwnFolder(const ustring& path, bool ownersOnly) = 0;
  virtual std::optional<std::vector<uint8_t>> ReadFile(const ustring& path) = 0;
  // Writes `bytes` as a new file at `path`. Whatever is there (a file, a
  // hard or symbolic link) is deleted first and never written through; the
  // file is then created new, so a name someone else takes meanwhile makes
  // the write fail.
  virtual bool WriteFile(const ustring& path, const std::vector<uint8_t>& bytes) = 0;
  virtual bool DeleteFile(const ustring& path) = 0;
  virtual bool CopyFile(const ustring& from, const ustring& to) = 0;
  // A second name `link` for the file `existing` (same volume only): the
  // data stays while either name does.
  virtual bool CreateHardLink(const ustring& link, const ustring& existing) = 0;
  // Creates and removes a probe file in `folder`: can this process write there?
  virtual bool CanWriteInFolder(const ustring& folder) = 0;
  // Whether the folder's permissions let Everyone, Authenticated Users,
  // Users or INTERACTIVE add or change files in it.
  virtual bool StandardUsersCanWrite(const ustring& folder) = 0;
  // Adds bytes at the end of an existing file.
  virtual bool AppendFile(const ustring& path, const std::vector<uint8_t>& bytes) = 0;
  // File attribute bits (FILE_ATTRIBUTE_*; 0x80 = normal).
  virtual bool SetAttributes(const ustring& path, uint32_t attributes) = 0;
  // Moves or renames a file (also across volumes), not replacing a target.
  virtual bool MoveFile(const ustring& from, const ustring& to) = 0;
  // Renames a file over `to` in the same folder, replacing an existing file
  // in one step (MoveFileExW with MOVEFILE_REPLACE_EXISTING): readers see
  // the old file or the new one, never a part.
  virtual bool ReplaceFile(const ustring& from, const ustring& to) = 0;
  // MoveFileExW with MOVEFILE_DELAY_UNTIL_REBOOT: Windows deletes the file at
  // the next restart (administrators only).
  virtual bool DeleteFileAtRestart(const ustring& path) = 0;
  // MoveFileExW with MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING:
  // Windows moves `source` over `target` at the next restart; with an empty
  // `target` it deletes `source` then. Paths go to Windows as given.
  virtual bool MoveFileAtReboot(const ustring& source, const ustring& target) = 0;
  // The short (8.3) form of an existing path (GetShortPathNameW); empty
  // when it cannot be had.
  virtual ustring ShortPathOf(const ustring& path) = 0;
  // 64-bit file-system redirection of this thread, as a 32-bit program on
  // 64-bit Windows has it (platform/bitness.h): while it is on, paths under
  // the system folder reach the 32-bit one. Off / back on; false on failure.
  virtual bool DisableFsRedirection() = 0;
  virtual bool RevertFsRedirection() = 0;

  // ---- Handles, attributes, listings and moves for the file primitives.
  // Paths are used as given (the caller adds the long-path prefix); a failed
  // call leaves the Windows error for SystemInfo::LastError.
  // CreateFileW for generic read or generic write, sharing read and write,
  // sequential-scan hint; 0 on failure.
  virtual FileHandle OpenFile(const ustring& path, bool write, FileCreation creation) = 0;
  virtual bool ReadFrom(FileHandle file, uint8_t* buffer, uint32_t count, uint32_t& done) = 0;
  virtual bool WriteTo(FileHandle file, const uint8_t* bytes, uint32_t count, uint32_t& done) = 0;
  // The new position, nullopt on failure.
  virtual std::optional<int64_t> Seek(FileHandle file, int64_t distance, SeekOrigin origin) = 0;
  virtual std::optional<uint64_t> SizeOf(FileHandle file) = 0;
  virtual bool Flush(FileHandle file) = 0;
  virtual bool Close(FileHandle file) = 0;
  // GetFileAttributesExW.
  virtual std::optional<FileFacts> GetFacts(const ustring& path) = 0;
  // Every entry FindFirstFileW/FindNextFileW give for `pattern` ("." and ".."
  // included), the search handle closed again; nullopt when FindFirstFileW
  // fails.
  virtual std::optional<std::vector<FolderEntry>> FindEntries(const ustring& pattern) = 0;
  // RemoveDirectoryW.
  virtual bool RemoveFolder(const ustring& path) = 0;
  // CopyFileW that fails when the target exists.
  virtual bool CopyNewFile(const ustring& from, const ustring& to) = 0;
  // SHFileOperationW moving one file or folder with the given FOF_ flags: its
  // return value (0 = done) and whether any operation was aborted.
  virtual uint32_t ShellMove(const ustring& from, const ustring& to, uint32_t flags, bool& aborted) = 0;
  // Replaces the explicit permissions of a file or folder by an empty,
  // unprotected DACL, so that it has just what its folder passes on.
  virtual bool ResetPermissions(const ustring& path) = 0;
  // The permissions Program Files has, for a program folder made elsewhere:
  // Administrators and SYSTEM full control, Users read and execute, nothing
  // inherited from the drive (where every user may write).
  virtual bool SetProgramFolderPermissions(const ustring& path) = 0;
  // Writes `file` as a shell link through the shell link object
  // (IShellLinkW, saved with IPersistFile); replaces an existing file.
  virtual bool CreateShellLink(const ustring& file, const ShellLink& link) = 0;

  // ---- Journals: a file one run writes and, when that run is gone, the
  // next reads.
  // CreateFileW with CREATE_NEW for writing; while the handle is open other
  // processes may read the file but neither write nor delete it. 0 on
  // failure (error 80 when a file of that name is there).
  virtual FileHandle CreateJournal(const ustring& path) = 0;
  // Opens an existing journal for reading and writing, sharing nothing:
  // 0 while another process holds it open (error 32), or on failure.
  virtual FileHandle OpenIdleJournal(const ustring& path) = 0;
  // Makes `path` a folder only Administrators and SYSTEM can change (owner
  // Administrators, protected DACL); an existing folder is accepted only
  // when its owner is Administrators or SYSTEM, since anyone else may have
  // put files into it. False otherwise.
  virtual bool MakeAdminsOnlyFolder(const ustring& path) = 0;
};

// ---- Security descriptors and account rights ------------------------------

// A file, folder or registry key whose security is read or written.
struct SecuredObject {
  enum class Kind { File, RegistryKey };
  Kind kind = Kind::File;
  ustring path;  // files: the path; keys: the key below its root
  RootKey root = RootKey::LocalMachine;
  RegistryView view = RegistryView::Bits64;
};

// Parts of a security descriptor (the SECURITY_INFORMATION bits).
enum SecurityPart : uint32_t { kOwnerPart = 1, kGroupPart = 2, kDaclPart = 4, kSaclPart = 8 };

// A security descriptor as SDDL text ("O:BAD:P(A;OICI;FA;;;SY)..."), or the
// Windows error that kept it from being read.
struct SecurityText {
  uint32_t error = 0;
  ustring sddl;
};

// One entry of a DACL for one trustee, as SetEntriesInAclW takes it.
struct AccessEntry {
  enum class Mode { Set, Grant, Deny, Revoke };
  ustring trustee;         // an account name, or a SID as text when `trusteeIsSid`
  bool trusteeIsSid = false;
  uint32_t mask = 0;       // access rights
  Mode mode = Mode::Grant;
  uint32_t inheritance = 0;  // OBJECT_INHERIT_ACE 1 | CONTAINER_INHERIT_ACE 2
};

// The accounts holding a right (LsaEnumerateAccountsWithUserRight): the
// NTSTATUS and the SIDs as text.
struct RightHolders {
  uint32_t status = 0;
  std::vector<ustring> sids;
};

inline constexpr uint32_t kStatusNoMoreEntries = 0x8000001A;

class Security {
 public:
  virtual ~Security() = default;
  // GetNamedSecurityInfoW for `parts`, as SDDL
  // (ConvertSecurityDescriptorToStringSecurityDescriptorW). The DACL's
  // protection and inheritance flags are part of it ("D:P", "D:AI").
  virtual SecurityText ReadSecurity(const SecuredObject& object, uint32_t parts) = 0;
  // SetNamedSecurityInfoW with the `parts` of the SDDL
  // (ConvertStringSecurityDescriptorToSecurityDescriptorW): the DACL
  // protected or not as the SDDL says, its inherited entries taken from
  // the parent again. The Windows error, 0 when done.
  virtual uint32_t WriteSecurity(const SecuredObject& object, const ustring& sddl, uint32_t parts) = 0;
  // Merges one entry into the object's DACL (SetEntriesInAclW) and writes
  // it back. The Windows error (1332 for a trustee without a SID), 0 when done.
  virtual uint32_t ApplyEntry(const SecuredObject& object, const AccessEntry& entry) = 0;
  // The SID of this process's user as text.
  virtual ustring OwnUserSid() = 0;

  // ---- Accounts and the local security policy
  // LookupAccountSidW on this computer: "DOMAIN\name"; nullopt when unknown.
  virtual std::optional<ustring> AccountOfSid(const ustring& sid) = 0;
  // LookupAccountNameW on this computer: the SID as text; nullopt when unknown.
  virtual std::optional<ustring> SidOfAccount(const ustring& account) = 0;
  // GetComputerNameW; empty on failure.
  virtual ustring ComputerName() = 0;
  // LsaOpenPolicy (POLICY_ALL_ACCESS) and LsaEnumerateAccountsWithUserRight.
  virtual RightHolders AccountsWithRight(const ustring& right) = 0;
  // LsaAddAccountRights / LsaRemoveAccountRights (AllRights false) for the
  // account of `sid`: the NTSTATUS, 0 when done.
  virtual uint32_t ChangeAccountRight(const ustring& sid, const ustring& right, bool add) = 0;
  // Group policy applied again for the computer or the user: with `force`
  // RefreshPolicyEx with RP_FORCE (RefreshPolicy where Windows lacks it),
  // else RefreshPolicy.
  virtual bool RefreshPolicy(bool computer, bool force) = 0;
};

// ---- Resources, processes, windows ---------------------------------------

class Resources {
 public:
  virtual ~Resources() = default;
  // A resource of the running program by numeric type and id
  // (10 = RCDATA) or by type name ("INTERMEDIARY").
  virtual std::optional<std::vector<uint8_t>> LoadOwnResource(int type, int id) = 0;
  virtual std::optional<std::vector<uint8_t>> LoadOwnResource(const ustring& typeName, int id) = 0;
  // A resource of another program file by numeric type and id (24, 1: its
  // application manifest), the file loaded as data only: none of its code or
  // imports runs. nullopt when the file or the resource is missing.
  virtual std::optional<std::vector<uint8_t>> LoadFileResource(const ustring& path, int type, int id) = 0;
};

enum class ProcessWait { Ended, Abandoned, TimedOut, Failed };

// One start through the shell.
struct ShellRequest {
  ustring verb = u"open";
  ustring file, parameters, folder;  // empty parameters / folder: none
  int showState = 1;                 // SW_ value: 0 hidden, 1 normal, 2 minimized
  uintptr_t owner = 0;               // window owning the shell's dialogs
};

struct ProcessResult {
  bool started = false;
  uint32_t exitCode = 0;
};

// One running process as a listing sees it: its id and its image, the full
// path or, where the listing gives none, the executable's name.
struct RunningProcess {
  uint32_t id = 0;
  ustring image;
};

// How running processes are listed. StatusFunctions: EnumProcesses and each
// process's first module (GetModuleFileNameExW), processes that cannot be
// opened left out. SnapshotPaths: the process snapshot, id 0 left out, each
// image path from QueryFullProcessImageNameW (opened for query and memory
// read, else for limited query), or before Windows Vista from the process's
// module snapshot (its executable name when that gives none); an empty path
// is left out.
enum class ProcessListing { StatusFunctions, SnapshotPaths };

// One application the Restart Manager reports (RM_PROCESS_INFO).
struct RestartManagerApp {
  uint32_t processId = 0;
  ustring appName, serviceName;
  uint32_t appType = 0, appStatus = 0, sessionId = 0;
  bool restartable = false;
};

// What RmGetList gave: its result (0, 234 more data, ...), the number of
// applications it needs room for, the RmRebootReason flags and the
// applications that fitted the room given.
struct RestartManagerList {
  uint32_t error = 0;
  uint32_t needed = 0;
  uint32_t rebootReasons = 0;
  std::vector<RestartManagerApp> apps;
};

class Processes {
 public:
  virtual ~Processes() = default;
  // Starts `commandLine` (program path quoted by the caller); waits when asked.
  virtual ProcessResult Run(const ustring& commandLine, bool hidden, bool wait) = 0;

  // ---- The separate steps of a start, for callers that wait in slices.
  // ShellExecuteExW with SEE_MASK_NOCLOSEPROCESS (and no error boxes of the
  // shell); `process` is 0 when the shell started nothing new (a document
  // handed to a program that was running already).
  virtual bool ShellStart(const ShellRequest& request, ProcessHandle& process) = 0;
  // ShellExecuteW: true when its result is above 32. Nothing to wait for.
  virtual bool ShellOpen(const ShellRequest& request) = 0;
  // CreateProcessW with no application name, STARTF_USESHOWWINDOW and the
  // show state, no handles inherited, no environment block; `folder` is the
  // working folder (none when empty).
  virtual bool StartProcess(const ustring& commandLine, const ustring& folder, int showState,
                            ProcessHandle& process) = 0;
  // Waits up to `milliseconds` for the process to end, delivering the
  // window messages of this thread meanwhile.
  virtual ProcessWait WaitForProcess(ProcessHandle process, uint32_t milliseconds) = 0;
  // GetExitCodeProcess; nullopt when it fails.
  virtual std::optional<uint32_t> GetProcessExitCode(ProcessHandle process) = 0;
  virtual void CloseProcess(ProcessHandle process) = 0;
  // SHGetFileInfoW with SHGFI_EXETYPE: low word the signature ("PE" 0x4550,
  // "MZ" 0x5A4D, "NE" 0x454E), high word the Windows version; 0 for a file
  // that is not a program.
  virtual uint32_t GetExecutableType(const ustring& path) = 0;
  // Creates (or opens) a named mutex and keeps it; false on failure.
  virtual bool HoldNamedMutex(const ustring& name) = 0;
  // True when some process holds the named mutex now.
  virtual bool NamedMutexExists(const ustring& name) = 0;
  // Creates the named mutex and keeps it for the process's life: false
  // (error 183) when another process holds one of that name, or on failure.
  virtual bool ClaimNamedMutex(const ustring& name) = 0;
  // Lets go of a mutex ClaimNamedMutex took.
  virtual void ReleaseNamedMutex(const ustring& name) = 0;

  // ---- Running programs that stand in an installation's way.
  // The processes running now, listed as `how` says; empty when the listing
  // fails.
  virtual std::vector<RunningProcess> ListProcesses(ProcessListing how) = 0;
  // OpenProcess for termination and TerminateProcess with `exitCode`: true
  // only when both succeed.
  virtual bool TerminateProcessById(uint32_t id, uint32_t exitCode) = 0;
  // The Restart Manager (rstrtmgr.dll, Windows Vista and later), one call
  // each; the results are the calls' own (0 = done), ERROR_PROC_NOT_FOUND
  // (127) where Windows has no Restart Manager.
  // RmStartSession with flags 0: the session handle and its key.
  virtual uint32_t RmStartSession(uint32_t& session, ustring& key) = 0;
  // RmRegisterResources with these files, no processes and no services.
  virtual uint32_t RmRegisterFiles(uint32_t session, const std::vector<ustring>& files) = 0;
  // RmGetList with room for `room` applications.
  virtual RestartManagerList RmGetList(uint32_t session, uint32_t room) = 0;
  // RmShutdown (RmForceShutdown when `force`), no progress callback.
  virtual uint32_t RmShutdown(uint32_t session, bool force) = 0;
  virtual uint32_t RmEndSession(uint32_t session) = 0;
};

enum class MessageBoxIcon { None, Error, Warning, Information, Question };

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A Unicode message box with an OK button; returns when it is closed.
  virtual void MessageBox(const ustring& text, const ustring& caption, MessageBoxIcon icon) = 0;
  // GetActiveWindow of this thread; 0 when none.
  virtual uintptr_t ActiveWindow() = 0;
  // MessageBoxIndirectW with `style` (MB_ flags) and `owner`; a non-empty
  // `iconResource` names an icon of the program's resources (the caller puts
  // MB_USERICON in the style). Returns the button pressed.
  virtual int ShowMessageBox(const ustring& text, const ustring& caption, uint32_t style,
                             const ustring& iconResource, uintptr_t owner) = 0;
  // Lets the windows of this thread handle the messages waiting for them.
  virtual void ProcessPendingMessages() = 0;
};

// ---- Task Scheduler 2.0 ---------------------------------------------------------
// Tasks live in folders of the Task Scheduler's own tree: "\" is its root,
// "\Vendor\Tools" a folder below it. A property left without a value is not
// set on the definition at all.

// The trigger ITriggerCollection::Create makes for `type` (TASK_TRIGGER_TYPE2:
// 1 time, 2 daily, 3 weekly, 4 monthly, 5 monthly by weekday, 6 idle, 8
// boot, 9 logon, 11 session state change), with its properties.
struct TaskTrigger {
  int type = 0;
  ustring id;
  std::optional<ustring> startBoundary, endBoundary, executionTimeLimit;
  // Repetition.Interval, .Duration and .StopAtDurationEnd, set together.
  std::optional<ustring> repetitionInterval;
  ustring repetitionDuration;
  bool repetitionStopAtDurationEnd = false;
  std::optional<ustring> randomDelay;  // time, daily, weekly and monthly triggers
  std::optional<ustring> delay;        // boot, logon and session triggers
  std::optional<int> daysInterval, weeksInterval;
  std::optional<int> daysOfWeek, daysOfMonth, monthsOfYear, weeksOfMonth;
  std::optional<bool> runOnLastDayOfMonth, runOnLastWeekOfMonth;
  std::optional<ustring> userId;  // logon and session triggers
  std::optional<int> stateChange;  // session trigger
};

struct TaskPrincipal {
  ustring id, displayName;
  std::optional<ustring> groupId, userId;
  int logonType = 0;  // TASK_LOGON_TYPE
  int runLevel = 0;   // 1: highest
};

// ITaskSettings; Enabled, AllowDemandStart (both true) and Compatibility (2)
// are always set.
struct TaskSettings {
  bool startWhenAvailable = false;
  ustring deleteExpiredTaskAfter;  // set also when empty
  std::optional<ustring> executionTimeLimit;
  bool wakeToRun = false;
  int priority = 7;
  bool disallowStartIfOnBatteries = false, stopIfGoingOnBatteries = false;
  bool allowHardTerminate = true, hidden = false;
  bool runOnlyIfIdle = false;
  ustring idleDuration, idleWaitTimeout;  // set also when empty
  bool stopOnIdleEnd = false, restartOnIdle = false;
  int multipleInstances = 2;  // TASK_INSTANCES_POLICY
  int restartCount = 0;
  ustring restartInterval;  // set also when empty
  bool runOnlyIfNetworkAvailable = false;
  std::optional<ustring> networkId, networkName;
};

enum class TaskActionKind { None, Program, Email, Message };

struct TaskAction {
  TaskActionKind kind = TaskActionKind::None;
  ustring path;  // program
  std::optional<ustring> arguments, workingDirectory;
  ustring messageBody, messageTitle;  // message
  ustring server, from, replyTo, to, subject, body;  // e-mail
  std::vector<ustring> attachments;
};

// A task to build (ITaskService::NewTask) and register
// (ITaskFolder::RegisterTaskDefinition with TASK_CREATE_OR_UPDATE).
struct TaskDefinitionRequest {
  ustring folder, name;
  ustring description, author;
  TaskPrincipal principal;
  TaskSettings settings;
  std::optional<TaskTrigger> trigger;
  TaskAction action;
  // What the registration passes: the user and password (none: VT_EMPTY),
  // the logon type, and an empty security descriptor when asked.
  std::optional<ustring> user, password;
  bool emptySecurityDescriptor = false;
};

struct TaskRegistration {
  // Registered, and found again in its folder.
  bool registered = false;
  // The properties the definition refused, by their object-model names
  // ("Settings.Priority", "Trigger.DaysOfWeek", ...).
  std::vector<ustring> refusedProperties;
  uint32_t error = 0;  // the HRESULT of a failed registration
};

// IRegisteredTask::Run (no parameters when empty) or, when `extended`,
// RunEx with the flags, session and user.
struct TaskRunCall {
  ustring folder, name, parameters;
  bool extended = false;
  int32_t flags = 0, sessionId = 0;
  ustring user;
};

class TaskScheduler {
 public:
  virtual ~TaskScheduler() = default;
  // The automation object "Schedule.Service" can be created and connected.
  virtual bool Available() = 0;
  virtual TaskRegistration RegisterTask(const TaskDefinitionRequest& task) = 0;
  // Registers a definition exported by ExportTask again, under its own
  // principal; the folder is made when missing.
  virtual bool RegisterTaskXml(const ustring& folder, const ustring& name, const ustring& xml) = 0;
  // IRegisteredTask::get_Xml: the task's whole definition as the Task
  // Scheduler keeps it; nullopt when there is no such task.
  virtual std::optional<ustring> ExportTask(const ustring& folder, const ustring& name) = 0;
  // GetTask and Stop; false when the task is not there.
  virtual bool StopTask(const ustring& folder, const ustring& name) = 0;
  virtual bool DeleteTask(const ustring& folder, const ustring& name) = 0;
  // The names of the folder's tasks (hidden ones too when asked) / of its
  // subfolders; nullopt when the folder cannot be opened.
  virtual std::optional<std::vector<ustring>> ListTasks(const ustring& folder, bool includeHidden) = 0;
  virtual std::optional<std::vector<ustring>> ListTaskFolders(const ustring& folder) = 0;
  // The root folder's CreateFolder / DeleteFolder for a folder path.
  virtual bool CreateTaskFolder(const ustring& folder) = 0;
  virtual bool DeleteTaskFolder(const ustring& folder) = 0;
  virtual bool RunTask(const TaskRunCall& call) = 0;
  // WTSGetActiveConsoleSessionId.
  virtual uint32_t ActiveConsoleSession() = 0;
};

// The platform handed to every part of the engine.
struct Platform {
  SystemInfo& system;
  Accounts& accounts;
  Registry& registry;
  FileSystem& files;
  Resources& resources;
  Processes& processes;
  Dialogs& dialogs;
  Security& security;
  TaskScheduler& tasks;
};

}  // namespace qel
