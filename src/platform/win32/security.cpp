// Security descriptors and account rights: the named-object security
// functions for files and folders, the handle-based ones for registry keys
// (opened in the view asked for), SDDL as the text form, and the LSA
// functions of the local security policy.
#include "platform/win32/windows_api.h"

#include <aclapi.h>
#include <ntsecapi.h>
#include <sddl.h>

#include <vector>

#include "platform/win32/fs_redirection.h"
#include "platform/win32/registry_root.h"
#include "platform/win32/system_library.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_parts.h"

namespace qel::win32 {

namespace {

// Frees what the security functions allocate with LocalAlloc.
template <typename T>
class LocalMemory {
 public:
  LocalMemory() = default;
  ~LocalMemory() {
    if (p_) LocalFree(reinterpret_cast<HLOCAL>(p_));
  }
  LocalMemory(const LocalMemory&) = delete;
  LocalMemory& operator=(const LocalMemory&) = delete;
  T* get() const { return p_; }
  // Hands the API the address of the owned pointer. Filling an object a second time would replace
  // the pointer without freeing it, so each object is filled only once.
  T** out() { return &p_; }

 private:
  T* p_ = nullptr;
};

// Holds a key opened through out() and closes it on destruction. A key whose open failed stays
// null and is not closed.
class RegistryKey {
 public:
  ~RegistryKey() {
    if (key_) RegCloseKey(key_);
  }
  HKEY get() const { return key_; }
  HKEY* out() { return &key_; }

 private:
  HKEY key_ = nullptr;
};

// The access a key handle needs to read or write `info`.
REGSAM KeyAccess(SECURITY_INFORMATION info, bool write) {
  // Every open asks for READ_CONTROL. Owner and DACL add their write rights only for writing,
  // while the SACL needs ACCESS_SYSTEM_SECURITY for reading and writing alike. Example: DACL|OWNER
  // with write gives READ_CONTROL|WRITE_DAC|WRITE_OWNER.
  REGSAM access = READ_CONTROL;
  if (write && (info & DACL_SECURITY_INFORMATION)) access |= WRITE_DAC;
  if (write && (info & (OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION))) access |= WRITE_OWNER;
  if (info & SACL_SECURITY_INFORMATION) access |= ACCESS_SYSTEM_SECURITY;
  return access;
}

DWORD OpenKey(const SecuredObject& object, SECURITY_INFORMATION info, bool write, RegistryKey& key) {
  // Any view other than Bits64 opens the 32-bit view, so the view is always named explicitly
  // instead of following this process's own bitness.
  REGSAM view = object.view == RegistryView::Bits64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
  return DWORD(RegOpenKeyExW(RootHandle(object.root), W(object.path), 0, KeyAccess(info, write) | view, key.out()));
}

// Reads the descriptor parts `info` of the object into `sd`.
DWORD ReadDescriptor(const SecuredObject& object, SECURITY_INFORMATION info, LocalMemory<void>& sd) {
  // The API allocates the descriptor with LocalAlloc into `sd`, which frees it.
  PSECURITY_DESCRIPTOR* out = reinterpret_cast<PSECURITY_DESCRIPTOR*>(sd.out());
  if (object.kind == SecuredObject::Kind::File) {
    // FileSystemPath returns a temporary whose buffer ends with this statement, so the path is
    // copied into a wstring first.
    std::wstring path = reinterpret_cast<const wchar_t*>(FileSystemPath(object.path).c_str());
    return GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, info, nullptr, nullptr, nullptr, nullptr, out);
  }
  RegistryKey key;
  // Opens the key with only the read rights the asked parts need.
  if (DWORD error = OpenKey(object, info, false, key)) return error;
  return GetSecurityInfo(key.get(), SE_REGISTRY_KEY, info, nullptr, nullptr, nullptr, nullptr, out);
}

DWORD WriteDescriptor(const SecuredObject& object, SECURITY_INFORMATION info, PSID owner, PSID group, PACL dacl,
                      PACL sacl) {
  if (object.kind == SecuredObject::Kind::File) {
    std::wstring path = reinterpret_cast<const wchar_t*>(FileSystemPath(object.path).c_str());
    // Passes data() because SetNamedSecurityInfoW takes a non-const name pointer.
    return SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, info, owner, group, dacl, sacl);
  }
  RegistryKey key;
  // Opens the key with the write rights the parts in `info` need.
  if (DWORD error = OpenKey(object, info, true, key)) return error;
  return SetSecurityInfo(key.get(), SE_REGISTRY_KEY, info, owner, group, dacl, sacl);
}

// Whether the descriptor's DACL (or SACL) is protected from inheritance.
bool IsProtected(PSECURITY_DESCRIPTOR sd, SECURITY_DESCRIPTOR_CONTROL bit) {
  // A failed control query counts as not protected.
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  return GetSecurityDescriptorControl(sd, &control, &revision) && (control & bit);
}

ustring SidText(PSID sid) {
  LocalMemory<wchar_t> text;
  if (!ConvertSidToStringSidW(sid, text.out())) return {};
  return U(text.get());
}

// Length is in bytes and excludes any terminating NUL. Example: "abc" gives Length and
// MaximumLength 6.
LSA_UNICODE_STRING LsaText(const ustring& text) {
  LSA_UNICODE_STRING s;
  s.Buffer = const_cast<wchar_t*>(W(text));
  s.Length = USHORT(text.size() * sizeof(wchar_t));
  s.MaximumLength = s.Length;
  return s;
}

class Policy {
 public:
  // Opens the local policy (null system name) with all access. The status is kept for callers to
  // check, and the handle is closed only when the open returned 0.
  Policy() {
    LSA_OBJECT_ATTRIBUTES attributes{};
    status_ = LsaOpenPolicy(nullptr, &attributes, POLICY_ALL_ACCESS, &handle_);
  }
  ~Policy() {
    if (status_ == 0) LsaClose(handle_);
  }
  NTSTATUS status() const { return status_; }
  LSA_HANDLE get() const { return handle_; }

 private:
  LSA_HANDLE handle_ = nullptr;
  NTSTATUS status_ = 0;
};

class Win32Security : public Security {
 public:
  // On failure, returns the error with empty text. On success, returns error 0 and the SDDL of
  // just the asked parts.
  SecurityText ReadSecurity(const SecuredObject& object, uint32_t parts) override {
    LocalMemory<void> sd;
    if (DWORD error = ReadDescriptor(object, parts, sd)) return {error, u""};
    LocalMemory<wchar_t> text;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(sd.get(), SDDL_REVISION_1, parts, text.out(), nullptr))
      return {GetLastError(), u""};
    return {0, U(text.get())};
  }

  uint32_t WriteSecurity(const SecuredObject& object, const ustring& sddl, uint32_t parts) override {
    LocalMemory<void> sd;
    // Parses the SDDL into a descriptor freed by `sd`. Parts the text lacks come back as null
    // pointers from the getters below.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(W(sddl), SDDL_REVISION_1,
                                                              reinterpret_cast<PSECURITY_DESCRIPTOR*>(sd.out()), nullptr))
      return GetLastError();
    PSID owner = nullptr, group = nullptr;
    PACL dacl = nullptr, sacl = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    GetSecurityDescriptorOwner(sd.get(), &owner, &defaulted);
    GetSecurityDescriptorGroup(sd.get(), &group, &defaulted);
    GetSecurityDescriptorDacl(sd.get(), &present, &dacl, &defaulted);
    GetSecurityDescriptorSacl(sd.get(), &present, &sacl, &defaulted);
    // The protection flag parsed from the text decides the write. A protected DACL or SACL blocks
    // inheritance from the parent. An unprotected one is written with UNPROTECTED_..., which lets
    // inherited entries flow in again.
    SECURITY_INFORMATION info = parts;
    if (parts & DACL_SECURITY_INFORMATION)
      info |= IsProtected(sd.get(), SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                                       : UNPROTECTED_DACL_SECURITY_INFORMATION;
    if (parts & SACL_SECURITY_INFORMATION)
      info |= IsProtected(sd.get(), SE_SACL_PROTECTED) ? PROTECTED_SACL_SECURITY_INFORMATION
                                                       : UNPROTECTED_SACL_SECURITY_INFORMATION;
    return WriteDescriptor(object, info, owner, group, dacl, sacl);
  }

  // Resolves the trustee to a binary SID (looking up an account name when needed), reads the
  // current DACL, and merges one explicit entry into it with SetEntriesInAclW. The result is
  // written back with the protection it had. Each step's error is returned as is, and an unknown
  // account gives ERROR_NONE_MAPPED.
  uint32_t ApplyEntry(const SecuredObject& object, const AccessEntry& entry) override {
    LocalMemory<void> sid;
    std::wstring sidText = reinterpret_cast<const wchar_t*>(entry.trustee.c_str());
    if (!entry.trusteeIsSid) {
      std::optional<ustring> found = SidOfAccount(entry.trustee);
      if (!found) return ERROR_NONE_MAPPED;
      sidText = reinterpret_cast<const wchar_t*>(found->c_str());
    }
    if (!ConvertStringSidToSidW(sidText.c_str(), reinterpret_cast<PSID*>(sid.out()))) return GetLastError();
    LocalMemory<void> sd;
    if (DWORD error = ReadDescriptor(object, DACL_SECURITY_INFORMATION, sd)) return error;
    PACL dacl = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    // A descriptor without a DACL leaves `dacl` null, and SetEntriesInAclW then builds a new ACL
    // from the single entry.
    GetSecurityDescriptorDacl(sd.get(), &present, &dacl, &defaulted);
    EXPLICIT_ACCESSW access{};
    access.grfAccessPermissions = entry.mask;
    switch (entry.mode) {
      case AccessEntry::Mode::Set: access.grfAccessMode = SET_ACCESS; break;
      case AccessEntry::Mode::Grant: access.grfAccessMode = GRANT_ACCESS; break;
      case AccessEntry::Mode::Deny: access.grfAccessMode = DENY_ACCESS; break;
      case AccessEntry::Mode::Revoke: access.grfAccessMode = REVOKE_ACCESS; break;
    }
    // The entry's inheritance bits are passed to the API unchanged.
    access.grfInheritance = entry.inheritance;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
    // With TRUSTEE_IS_SID, the name field carries the SID pointer itself.
    access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sid.get());
    LocalMemory<ACL> merged;
    if (DWORD error = SetEntriesInAclW(1, &access, dacl, merged.out())) return error;
    // Keeps the DACL's protection as it was read, so adding an entry never changes inheritance
    // from the parent.
    SECURITY_INFORMATION info = DACL_SECURITY_INFORMATION | (IsProtected(sd.get(), SE_DACL_PROTECTED)
                                                                 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                 : UNPROTECTED_DACL_SECURITY_INFORMATION);
    return WriteDescriptor(object, info, nullptr, nullptr, merged.get(), nullptr);
  }

  ustring OwnUserSid() override {
    // Tries the thread token first so that an impersonated user is reported; it falls back to the
    // process token.
    Handle token;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.out()) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.out()))
      return {};
    DWORD size = 0;
    // The first call only reports the size needed. A zero size keeps the vector non-empty; the
    // second call then fails and the result is empty.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size ? size : 1);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
    return SidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
  }

  std::optional<ustring> AccountOfSid(const ustring& sid) override {
    LocalMemory<void> binary;
    if (!ConvertStringSidToSidW(W(sid), reinterpret_cast<PSID*>(binary.out()))) return std::nullopt;
    // Fixed 256-character buffers: a longer name or domain makes the lookup fail and gives
    // nullopt. An empty domain gives "\name".
    wchar_t name[256], domain[256];
    DWORD nameSize = 256, domainSize = 256;
    SID_NAME_USE use;
    if (!LookupAccountSidW(nullptr, binary.get(), name, &nameSize, domain, &domainSize, &use)) return std::nullopt;
    return U(domain) + u"\\" + U(name);
  }

  std::optional<ustring> SidOfAccount(const ustring& account) override {
    // SECURITY_MAX_SID_SIZE holds any SID. A failed conversion to text also gives nullopt.
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof sid;
    wchar_t domain[256];
    DWORD domainSize = 256;
    SID_NAME_USE use;
    if (!LookupAccountNameW(nullptr, W(account), sid, &sidSize, domain, &domainSize, &use)) return std::nullopt;
    ustring text = SidText(sid);
    if (text.empty()) return std::nullopt;
    return text;
  }

  ustring ComputerName() override {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    // On success `size` is the character count without the NUL.
    return GetComputerNameW(name, &size) ? U(name, size) : ustring();
  }

  RightHolders AccountsWithRight(const ustring& right) override {
    Policy policy;
    // A non-zero NTSTATUS from opening the policy is returned with no SIDs.
    if (policy.status()) return {uint32_t(policy.status()), {}};
    LSA_UNICODE_STRING name = LsaText(right);
    LSA_ENUMERATION_INFORMATION* list = nullptr;
    ULONG count = 0;
    // When no account holds the right, the call reports a non-zero status rather than an empty
    // list, and that status is returned. The list LSA allocates is freed only after a successful
    // call, once its SIDs are copied as text.
    NTSTATUS status = LsaEnumerateAccountsWithUserRight(policy.get(), &name, reinterpret_cast<void**>(&list), &count);
    RightHolders holders{uint32_t(status), {}};
    if (status != 0) return holders;
    for (ULONG i = 0; i < count; ++i) holders.sids.push_back(SidText(list[i].Sid));
    LsaFreeMemory(list);
    return holders;
  }

  uint32_t ChangeAccountRight(const ustring& sid, const ustring& right, bool add) override {
    LocalMemory<void> binary;
    // An unparsable SID gives uint32_t(-1), that is 0xFFFFFFFF. Every other result is the NTSTATUS
    // of the LSA call.
    if (!ConvertStringSidToSidW(W(sid), reinterpret_cast<PSID*>(binary.out()))) return uint32_t(-1);
    Policy policy;
    if (policy.status()) return uint32_t(policy.status());
    LSA_UNICODE_STRING name = LsaText(right);
    NTSTATUS status = add ? LsaAddAccountRights(policy.get(), binary.get(), &name, 1)
                          : LsaRemoveAccountRights(policy.get(), binary.get(), FALSE, &name, 1);
    return uint32_t(status);
  }

  bool RefreshPolicy(bool computer, bool force) override {
    // userenv.dll is not a known DLL: loaded by full path, on first use.
    using RefreshEx = BOOL(WINAPI*)(BOOL, DWORD);
    using Refresh = BOOL(WINAPI*)(BOOL);
    constexpr DWORD kForce = 1;  // RP_FORCE
    // RefreshPolicyEx is used only when forcing and present. Otherwise the plain call runs, which
    // cannot force. False when neither is found.
    if (auto refreshEx = userenv_.Get<RefreshEx>("RefreshPolicyEx"); force && refreshEx) return refreshEx(computer, kForce);
    if (auto refresh = userenv_.Get<Refresh>("RefreshPolicy")) return refresh(computer);
    return false;
  }

 private:
  SystemLibrary userenv_{L"userenv.dll"};
};

}  // namespace

// Each call makes a new object with its own userenv library handle.
std::unique_ptr<Security> CreateSecurity() { return std::make_unique<Win32Security>(); }

}  // namespace qel::win32
