// Accounts and tokens: administrator membership, account names, the
// logged-on user's token for per-user work done by an elevated Setup.
#include "platform/win32/windows_api.h"

#include <objbase.h>
#include <oleauto.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <wbemcli.h>
#include <lm.h>
#include <sddl.h>

#include <utility>
#include <vector>

#include "platform/win32/com.h"
#include "platform/win32/shell_folders.h"
#include "platform/win32/system_library.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_parts.h"

namespace qel::win32 {
namespace {

// The candidate list for the user's token holds at most this many processes.
constexpr size_t kMaxCandidates = 98;
constexpr int kNameSamCompatible = 2;  // EXTENDED_NAME_FORMAT
constexpr DWORD kUserEnvBufferChars = 32000;

ustring CutAtNul(ustring s) {
  size_t nul = s.find(u'\0');
  if (nul != ustring::npos) s.resize(nul);
  return s;
}

class Bstr {
 public:
  explicit Bstr(const wchar_t* s) : s_(SysAllocString(s)) {}
  ~Bstr() { SysFreeString(s_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  operator BSTR() const { return s_; }
  explicit operator bool() const { return s_ != nullptr; }

 private:
  BSTR s_;
};

// Win32_ComputerSystem.UserName with COM already initialised on this thread.
std::optional<ustring> QueryWmiUserName() {
  ComPtr<IWbemLocator> locator;
  if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              locator.void_out()))) {
    return std::nullopt;
  }
  Bstr wmiNamespace(L"\\\\.\\root\\cimv2");
  Bstr language(L"WQL");
  Bstr query(L"Select * from Win32_ComputerSystem");
  if (!wmiNamespace || !language || !query) return std::nullopt;

  ComPtr<IWbemServices> services;
  if (FAILED(locator->ConnectServer(wmiNamespace, nullptr, nullptr, nullptr, 0, nullptr, nullptr, services.out()))) {
    return std::nullopt;
  }
  // The impersonation level the moniker form "{impersonationLevel=impersonate}"
  // asks for. An in-process provider has no proxy to set, so the result is
  // not checked.
  CoSetProxyBlanket(services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                    RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);

  ComPtr<IEnumWbemClassObject> rows;
  if (FAILED(services->ExecQuery(language, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                 rows.out()))) {
    return std::nullopt;
  }
  ustring userName;
  for (;;) {
    ComPtr<IWbemClassObject> row;
    ULONG returned = 0;
    HRESULT hr = rows->Next(static_cast<LONG>(WBEM_INFINITE), 1, row.out(), &returned);
    if (FAILED(hr)) return std::nullopt;
    if (returned == 0) break;
    VARIANT value;
    VariantInit(&value);
    if (FAILED(row->Get(L"UserName", 0, &value, nullptr, nullptr))) return std::nullopt;
    // Null: nobody is logged on interactively; that ends the search.
    if (value.vt == VT_NULL || value.vt == VT_EMPTY) {
      VariantClear(&value);
      break;
    }
    if (value.vt != VT_BSTR) {
      VariantClear(&value);
      return std::nullopt;
    }
    userName = CutAtNul(U(value.bstrVal, SysStringLen(value.bstrVal)));
    VariantClear(&value);
  }
  return userName;
}

// The profile folder (CSIDL_PROFILE) of whoever the thread runs as now.
ustring ProfileFolder() {
  LPITEMIDLIST pidl = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_PROFILE, &pidl)) || !pidl) return {};
  wchar_t path[MAX_PATH + 1] = {};
  BOOL ok = SHGetPathFromIDListW(pidl, path);
  CoTaskMemFree(pidl);
  return ok ? U(path) : ustring();
}

struct Candidate {
  ustring name;
  DWORD processId;
  bool IsExplorer() const { return ContainsNoCase(name, u"EXPLORER.EXE"); }
};

// The mandatory integrity level of a token (the last sub-authority of its
// label), or 0 when Windows has none (before Vista) or it cannot be read.
DWORD IntegrityLevel(HANDLE token) {
  DWORD size = 0;
  GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
  if (size == 0) return 0;
  std::vector<uint8_t> buffer(size);
  if (!GetTokenInformation(token, TokenIntegrityLevel, buffer.data(), size, &size)) return 0;
  PSID label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data())->Label.Sid;
  if (!label || !IsValidSid(label)) return 0;
  UCHAR count = *GetSidSubAuthorityCount(label);
  return count == 0 ? 0 : *GetSidSubAuthority(label, count - 1u);
}

constexpr DWORD kMediumIntegrity = 0x2000;

// Processes of the console session whose token this process may query; with
// `mediumOnly` only those running at medium integrity.
std::vector<Candidate> ConsoleSessionProcesses(bool mediumOnly = false) {
  std::vector<Candidate> candidates;
  DWORD consoleSession = WTSGetActiveConsoleSessionId();
  Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return candidates;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    Handle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID));
    if (!process) continue;
    Handle token;
    if (!OpenProcessToken(process.get(), TOKEN_QUERY, token.out())) continue;
    DWORD session = 0;
    if (!ProcessIdToSessionId(entry.th32ProcessID, &session) || session != consoleSession) continue;
    if (mediumOnly && IntegrityLevel(token.get()) != kMediumIntegrity) continue;
    Candidate candidate{U(entry.szExeFile), entry.th32ProcessID};
    if (candidates.size() < kMaxCandidates) {
      candidates.push_back(std::move(candidate));
    } else if (candidate.IsExplorer()) {
      // A full list still makes room for the shell.
      for (auto& existing : candidates) {
        if (!existing.IsExplorer()) {
          existing = std::move(candidate);
          break;
        }
      }
    }
  }
  return candidates;
}

class Win32Accounts final : public Accounts {
 public:
  ~Win32Accounts() override = default;

  bool ProcessTokenIsAdministrator() override {
    Handle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.out())) return false;
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenGroups, nullptr, 0, &size);
    if (size == 0) return false;
    std::vector<uint8_t> buffer(size);
    if (!GetTokenInformation(token.get(), TokenGroups, buffer.data(), size, &size)) return false;
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0,
                                  0, 0, &administrators)) {
      return false;
    }
    // Attributes are not looked at: a UAC-filtered administrator has the
    // group for deny only and still counts.
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
    bool member = false;
    for (DWORD i = 0; i < groups->GroupCount && !member; ++i) {
      PSID sid = groups->Groups[i].Sid;
      member = sid && IsValidSid(sid) && EqualSid(sid, administrators);
    }
    FreeSid(administrators);
    return member;
  }

  std::optional<ustring> GetSamUserName() override {
    using GetUserNameExWFn = BOOLEAN(WINAPI*)(int, LPWSTR, PULONG);
    auto getUserNameEx = secur32_.Get<GetUserNameExWFn>("GetUserNameExW");
    if (!getUserNameEx) return std::nullopt;
    wchar_t buffer[512] = {};
    ULONG size = 512;
    if (!getUserNameEx(kNameSamCompatible, buffer, &size)) return std::nullopt;
    buffer[511] = L'\0';
    return U(buffer);
  }

  std::optional<ustring> QueryInteractiveUserName() override {
    // The calling thread may already be in an apartment of the other kind
    // (RPC_E_CHANGED_MODE); COM is usable then, only not ours to close.
    ComScope com;
    if (FAILED(com.hr) && com.hr != RPC_E_CHANGED_MODE) return std::nullopt;
    return QueryWmiUserName();
  }

  NetUserInfo GetNetUserInfo(const ustring& server, const ustring& user) override {
    using NetUserGetInfoFn = DWORD(WINAPI*)(LPCWSTR, LPCWSTR, DWORD, LPBYTE*);
    using NetApiBufferFreeFn = DWORD(WINAPI*)(LPVOID);
    NetUserInfo info;
    auto getInfo = netapi32_.Get<NetUserGetInfoFn>("NetUserGetInfo");
    auto freeBuffer = netapi32_.Get<NetApiBufferFreeFn>("NetApiBufferFree");
    if (!getInfo || !freeBuffer) {
      info.status = ERROR_PROC_NOT_FOUND;
      return info;
    }
    LPBYTE buffer = nullptr;
    info.status = getInfo(server.empty() ? nullptr : W(server), W(user), 2, &buffer);
    if (info.status == NERR_Success && buffer) info.privilege = reinterpret_cast<USER_INFO_2*>(buffer)->usri2_priv;
    if (buffer) freeBuffer(buffer);
    return info;
  }

  int ShellIsUserAnAdmin() override {
    // IsUserAnAdmin is exported by ordinal only on older shells.
    auto isUserAnAdmin = shell32_.Get<BOOL(WINAPI*)()>(MAKEINTRESOURCEA(680));
    if (!isUserAnAdmin) return 2;
    return isUserAnAdmin() ? 1 : 0;
  }

  bool EnablePrivilege(const ustring& name) override {
    Handle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.out())) return false;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueW(nullptr, W(name), &privileges.Privileges[0].Luid)) return false;
    if (!AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr)) return false;
    // Success with ERROR_NOT_ALL_ASSIGNED: the token does not hold it.
    return GetLastError() != ERROR_NOT_ALL_ASSIGNED;
  }

  bool DisablePrivilege(const ustring& name) override {
    Handle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.out())) return false;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = 0;
    if (!LookupPrivilegeValueW(nullptr, W(name), &privileges.Privileges[0].Luid)) return false;
    if (!AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr)) return false;
    return GetLastError() != ERROR_NOT_ALL_ASSIGNED;
  }

  UserTokenOutcome AcquireLoggedOnUserToken(const ustring& loggedOnUser) override {
    userToken_.Reset();
    loggedOnUser_ = loggedOnUser;
    UserTokenOutcome outcome;
    std::vector<Candidate> candidates = ConsoleSessionProcesses();
    if (candidates.empty()) return outcome;
    bool revertFailed = false;
    bool found = false;
    // The shell first: its token is the interactive user's for certain.
    for (bool explorerPass : {true, false}) {
      for (const Candidate& candidate : candidates) {
        if (found || revertFailed) break;
        if (candidate.IsExplorer() == explorerPass) found = ProbeUserToken(candidate.processId, revertFailed, outcome);
      }
    }
    outcome.result = revertFailed ? 2 : found ? 1 : 0;
    return outcome;
  }

  bool ImpersonateUser() override {
    if (!userToken_) {
      SetLastError(ERROR_NO_TOKEN);
      return false;
    }
    return ImpersonateLoggedOnUser(userToken_.get()) != FALSE;
  }

  bool RevertToSelf() override { return ::RevertToSelf() != FALSE; }

  ustring GetUserEnvironmentVariable(const ustring& name) override {
    if (!userToken_) return {};
    return ExpandForUser(userToken_.get(), EnvironmentNameForView(name));
  }

  bool StartAsLoggedOnUser(const ustring& commandLine, const ustring& folder, bool hidden,
                           ProcessHandle* process) override {
    if (process) *process = 0;
    if (!userToken_) {
      SetLastError(ERROR_NO_TOKEN);
      return false;
    }
    Handle started;
    if (!StartWithToken(userToken_.get(), commandLine, folder, hidden, started)) return false;
    if (process) *process = FromProcessHandle(started.Release());
    return true;
  }

  bool StartAtMediumIntegrity(const ustring& commandLine, const ustring& folder, bool hidden) override {
    std::vector<Candidate> candidates = ConsoleSessionProcesses(true);
    // The shell first, then the other processes of the session.
    for (bool explorerPass : {true, false}) {
      for (const Candidate& candidate : candidates) {
        if (candidate.IsExplorer() != explorerPass) continue;
        Handle token = DuplicatePrimaryToken(candidate.processId);
        Handle started;
        if (token && StartWithToken(token.get(), commandLine, folder, hidden, started)) return true;
      }
    }
    return false;
  }

  void ReleaseLoggedOnUserToken() override { userToken_.Reset(); }

  ustring LoggedOnUserSid() override {
    if (!userToken_) return {};
    return TokenAccount(userToken_.get()).first;
  }

 private:
  // The user of a token: its SID as text and its account as DOMAIN\name
  // (empty parts when they cannot be read).
  static std::pair<ustring, ustring> TokenAccount(HANDLE token) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<uint8_t> buffer(size);
    if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
    PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    std::pair<ustring, ustring> result;
    wchar_t* text = nullptr;
    if (ConvertSidToStringSidW(user, &text)) {
      result.first = U(text);
      LocalFree(text);
    }
    wchar_t name[256] = {}, domain[256] = {};
    DWORD nameSize = 256, domainSize = 256;
    SID_NAME_USE use;
    if (LookupAccountSidW(nullptr, user, name, &nameSize, domain, &domainSize, &use))
      result.second = U(domain) + u"\\" + U(name);
    return result;
  }

  // A primary token duplicated from the token of `processId`; empty on failure.
  static Handle DuplicatePrimaryToken(DWORD processId) {
    Handle process(OpenProcess(MAXIMUM_ALLOWED, FALSE, processId));
    if (!process) return Handle();
    Handle processToken;
    if (!OpenProcessToken(process.get(), TOKEN_DUPLICATE, processToken.out())) return Handle();
    Handle token;
    if (!DuplicateTokenEx(processToken.get(), MAXIMUM_ALLOWED, nullptr, SecurityIdentification, TokenPrimary,
                          token.out())) {
      return Handle();
    }
    return token;
  }

  // CreateProcessWithTokenW (Vista and later, hence looked up); the new
  // process's handle goes to `process`.
  bool StartWithToken(HANDLE token, const ustring& commandLine, const ustring& folder, bool hidden,
                      Handle& process) {
    using CreateWithTokenFn = BOOL(WINAPI*)(HANDLE, DWORD, LPCWSTR, LPWSTR, DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW,
                                            LPPROCESS_INFORMATION);
    auto createWithToken = advapi32_.Get<CreateWithTokenFn>("CreateProcessWithTokenW");
    if (!createWithToken) {
      SetLastError(ERROR_PROC_NOT_FOUND);
      return false;
    }
    std::vector<wchar_t> command(commandLine.begin(), commandLine.end());
    command.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (hidden) {
      startup.dwFlags = STARTF_USESHOWWINDOW;
      startup.wShowWindow = SW_HIDE;
    }
    PROCESS_INFORMATION info{};
    if (!createWithToken(token, 0, nullptr, command.data(), 0, nullptr, folder.empty() ? nullptr : W(folder), &startup,
                         &info)) {
      return false;
    }
    CloseHandle(info.hThread);
    process.Reset(info.hProcess);
    return true;
  }

  // Takes the token of `processId` and keeps it when it is another user's:
  // the profile folder read under it differs from Setup's own.
  bool ProbeUserToken(DWORD processId, bool& revertFailed, UserTokenOutcome& outcome) {
    outcome.tokenReady = false;
    Handle process(OpenProcess(MAXIMUM_ALLOWED, FALSE, processId));
    if (!process) return false;
    Handle processToken;
    if (!OpenProcessToken(process.get(), TOKEN_DUPLICATE, processToken.out())) return false;
    Handle userToken;
    if (!DuplicateTokenEx(processToken.get(), MAXIMUM_ALLOWED, nullptr, SecurityIdentification, TokenPrimary,
                          userToken.out())) {
      return false;
    }
    // With the debug privilege every process of the session opens, services
    // among them: only the logged-on user's own token stands for the user.
    auto [sid, account] = TokenAccount(userToken.get());
    if (!IsLoggedOnUsersToken(sid, account, loggedOnUser_)) return false;
    if (!ImpersonateLoggedOnUser(userToken.get())) return false;
    ustring userProfile = ProfileFolder();
    if (!::RevertToSelf()) {
      revertFailed = true;
      return false;
    }
    ustring ownProfile = ProfileFolder();
    if (Trim(userProfile).empty() || Trim(ownProfile).empty() || userProfile == ownProfile) return false;
    outcome.tokenReady = ProbeWriteInFolder(userProfile);
    ustring temp = ReadUserTempFolder(userToken.get());
    if (!temp.empty()) outcome.userTempFolder = temp;
    userToken_ = std::move(userToken);
    return true;
  }

  // The user's TMP, else TEMP, from the user's own environment.
  ustring ReadUserTempFolder(HANDLE token) {
    for (const char16_t* name : {u"TMP", u"TEMP"}) {
      ustring value = ExpandForUser(token, name);
      if (!value.empty()) return RemoveTrailingBackslash(value);
    }
    return {};
  }

  // A variable of the user's environment; empty when it is not set.
  ustring ExpandForUser(HANDLE token, const ustring& name) {
    using ExpandForUserFn = BOOL(WINAPI*)(HANDLE, LPCWSTR, LPWSTR, DWORD);
    auto expand = userenv_.Get<ExpandForUserFn>("ExpandEnvironmentStringsForUserW");
    if (!expand) return {};
    std::vector<wchar_t> buffer(kUserEnvBufferChars, L'\0');
    ustring reference = u"%" + name + u"%";
    if (!expand(token, W(reference), buffer.data(), kUserEnvBufferChars)) return {};
    buffer.back() = L'\0';
    ustring value = U(buffer.data());
    // An unexpanded reference means the variable is not set.
    return value == reference ? ustring() : value;
  }

  SystemLibrary secur32_{L"secur32.dll"};
  SystemLibrary netapi32_{L"netapi32.dll"};
  SystemLibrary userenv_{L"userenv.dll"};
  SystemLibrary shell32_{L"shell32.dll"};
  SystemLibrary advapi32_{L"advapi32.dll"};
  Handle userToken_;  // the logged-on user's primary token, for ImpersonateUser
  ustring loggedOnUser_;  // whose token AcquireLoggedOnUserToken takes
};

}  // namespace

std::unique_ptr<Accounts> CreateAccounts() { return std::make_unique<Win32Accounts>(); }

}  // namespace qel::win32
