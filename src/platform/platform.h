#pragma once
// What the engine needs from Windows, in plain C++ types. The Win32 build
// implements these in platform/win32; unit tests use the in-memory Windows
// under tests/fakes, where every fact can be set and every fault injected.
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

struct FileVersion {
  int major = 0, minor = 0, build = 0, revision = 0;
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
  // first string table ("FileDescription", "Comments", ...).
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
  // The current local date and time in the system's short date and long
  // time formats, separated by a blank.
  virtual ustring FormatNow() = 0;
  // Text in the system's ANSI code page (characters it lacks become "?").
  virtual std::string EncodeAnsi(const ustring& text) = 0;
  // The face of a font created with the system's default face, and the face
  // the font mapper really uses when `face` is asked for.
  virtual ustring DefaultFontFace() = 0;
  virtual ustring ResolveFontFace(const ustring& face) = 0;
};

// ---- Accounts and tokens --------------------------------------------------

// Result of looking up an account with NetUserGetInfo at level 2.
struct NetUserInfo {
  uint32_t status = 0;  // NERR_Success (0) or the failure code
  uint32_t privilege = 0;  // USER_PRIV_GUEST 0, USER_PRIV_USER 1, USER_PRIV_ADMIN 2
};

// Outcome of finding the logged-on user's shell and taking its token.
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
  virtual UserTokenOutcome AcquireLoggedOnUserToken() = 0;
  // ImpersonateLoggedOnUser with the token taken above / RevertToSelf.
  virtual bool ImpersonateUser() = 0;
  virtual bool RevertToSelf() = 0;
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
};

// ---- Files ----------------------------------------------------------------

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual bool FileExists(const ustring& path) = 0;
  virtual bool FolderExists(const ustring& path) = 0;
  virtual bool CreateFolder(const ustring& path) = 0;
  virtual std::optional<std::vector<uint8_t>> ReadFile(const ustring& path) = 0;
  // Replaces the file's whole content.
  virtual bool WriteFile(const ustring& path, const std::vector<uint8_t>& bytes) = 0;
  virtual bool DeleteFile(const ustring& path) = 0;
  virtual bool CopyFile(const ustring& from, const ustring& to) = 0;
  // Creates and removes a probe file in `folder`: can this process write there?
  virtual bool CanWriteInFolder(const ustring& folder) = 0;
  // Adds bytes at the end of an existing file.
  virtual bool AppendFile(const ustring& path, const std::vector<uint8_t>& bytes) = 0;
  // File attribute bits (FILE_ATTRIBUTE_*; 0x80 = normal).
  virtual bool SetAttributes(const ustring& path, uint32_t attributes) = 0;
  // Moves or renames a file (also across volumes), not replacing a target.
  virtual bool MoveFile(const ustring& from, const ustring& to) = 0;
};

// ---- Resources, processes, windows ---------------------------------------

class Resources {
 public:
  virtual ~Resources() = default;
  // A resource of the running program by numeric type and id
  // (10 = RCDATA) or by type name ("INTERMEDIARY").
  virtual std::optional<std::vector<uint8_t>> LoadOwnResource(int type, int id) = 0;
  virtual std::optional<std::vector<uint8_t>> LoadOwnResource(const ustring& typeName, int id) = 0;
};

struct ProcessResult {
  bool started = false;
  uint32_t exitCode = 0;
};

class Processes {
 public:
  virtual ~Processes() = default;
  // Starts `commandLine` (program path quoted by the caller); waits when asked.
  virtual ProcessResult Run(const ustring& commandLine, bool hidden, bool wait) = 0;
  // Creates (or opens) a named mutex and keeps it; false on failure.
  virtual bool HoldNamedMutex(const ustring& name) = 0;
  // True when some process holds the named mutex now.
  virtual bool NamedMutexExists(const ustring& name) = 0;
};

enum class MessageBoxIcon { None, Error, Warning, Information, Question };

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A Unicode message box with an OK button; returns when it is closed.
  virtual void MessageBox(const ustring& text, const ustring& caption, MessageBoxIcon icon) = 0;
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
};

}  // namespace qel
