// Files through the wide-character Win32 calls, so that any Unicode path works.
#include "platform/win32/windows_api.h"

#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cwchar>
#include <vector>

#include "platform/win32/fs_redirection.h"
#include "platform/win32/shell_links.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_parts.h"

namespace qel::win32 {
namespace {

// ReadFile and WriteFile move at most a DWORD at a time; whole megabytes
// keep the number of calls small.
constexpr DWORD kChunk = 1u << 24;

// Both existence checks use this; a missing path and any failure alike give
// INVALID_FILE_ATTRIBUTES, which they report as false.
DWORD Attributes(const ustring& path) { return GetFileAttributesW(W(FileSystemPath(path))); }

// Turns a FileHandle made by OpenFile, CreateJournal or OpenIdleJournal back into the HANDLE it
// carries.
HANDLE H(FileHandle file) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(file)); }

// A path list of SHFileOperationW: ends with two NULs.
std::wstring ShellPathList(const ustring& path) {
  std::wstring list(W(FileSystemPath(path)));
  // The string's own terminator follows this pushed NUL, so c_str() yields the path and then two
  // NULs.
  list.push_back(L'\0');
  return list;
}

// The SID of this process's account as text ("S-1-5-21-..."), empty on failure.
std::wstring OwnAccountSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  // Closes the token on every return below.
  Handle owned(token);
  DWORD size = 0;
  // This first call only learns the needed size and fails by design; a size of zero is caught on
  // the next check.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<uint8_t> buffer(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return {};
  // Copied before LocalFree releases the text the conversion allocated.
  std::wstring sid(text);
  LocalFree(text);
  return sid;
}

// A security descriptor from its SDDL text, freed with LocalFree.
struct SddlDescriptor {
  explicit SddlDescriptor(const std::wstring& sddl) {
    // On bad SDDL the conversion fails and descriptor stays null, which every user of this type
    // checks before going on.
    ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr);
  }
  ~SddlDescriptor() {
    if (descriptor) LocalFree(descriptor);
  }
  SddlDescriptor(const SddlDescriptor&) = delete;
  SddlDescriptor& operator=(const SddlDescriptor&) = delete;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
};

// Protected DACLs ("P"): nothing comes from the parent folder. FA = full
// access, 0x1200a9 = read and execute; OICI = files and subfolders inherit.
constexpr wchar_t kOwnersOnlyBase[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
// True when the owner of `path` is the Administrators group, SYSTEM, or
// this (administrator's) own account: nobody else made it, so nobody else
// put anything into it. A standard user cannot give a folder any of these
// owners.
bool OwnedByAdministrators(const std::wstring& path) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD result = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                       nullptr, nullptr, &descriptor);
  if (result != ERROR_SUCCESS) {
    // GetNamedSecurityInfoW returns its error instead of setting it, so it is stored for the
    // caller's GetLastError.
    SetLastError(result);
    return false;
  }
  bool admins = owner && (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || IsWellKnownSid(owner, WinLocalSystemSid));
  wchar_t* text = nullptr;
  // Only when neither well-known owner matches is the owner compared, as SID text, with this
  // process's own account.
  if (!admins && owner && ConvertSidToStringSidW(owner, &text)) {
    admins = OwnAccountSid() == text;
    LocalFree(text);
  }
  // Frees the owner SID too, since it lives inside this descriptor; owner is not read after this.
  LocalFree(descriptor);
  // After a successful lookup, false always comes with ERROR_INVALID_OWNER.
  if (!admins) SetLastError(ERROR_INVALID_OWNER);
  return admins;
}

// P protects the DACL from the parent and AI marks it auto-inherited; SYSTEM and Administrators
// get full access and built-in Users read and execute, each passed on to files and subfolders.
constexpr wchar_t kProgramFolderSddl[] = L"D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

// Whether an allowing entry of the folder's own permissions (not one meant
// only for what it holds) lets Everyone, Authenticated Users, Users or
// INTERACTIVE add files or folders, or change the permissions. A folder
// without permissions at all lets everyone.
bool GroupsOfUsersMayWrite(const ustring& folder) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // If the permissions cannot be read, the folder counts as not writable by these groups.
  if (GetNamedSecurityInfoW(W(folder), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &descriptor) != ERROR_SUCCESS)
    return false;
  constexpr ACCESS_MASK kWrites =
      FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | GENERIC_WRITE | GENERIC_ALL | WRITE_DAC | WRITE_OWNER;
  // A null DACL, unlike an empty one, grants everyone everything, so it counts as writable without
  // looking at entries.
  bool writable = dacl == nullptr;
  // Stops at the first matching entry, since writable then ends the loop.
  for (DWORD i = 0; dacl && !writable && i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    // Skipped: entries that cannot be read, any type other than a plain allow entry, entries that
    // only pass to children, and entries granting none of the write rights.
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace)) || ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE ||
        (ace->Header.AceFlags & INHERIT_ONLY_ACE) || !(ace->Mask & kWrites))
      continue;
    PSID sid = &ace->SidStart;
    for (WELL_KNOWN_SID_TYPE group : {WinWorldSid, WinAuthenticatedUserSid, WinBuiltinUsersSid, WinInteractiveSid}) {
      BYTE buffer[SECURITY_MAX_SID_SIZE];
      DWORD size = sizeof(buffer);
      // Each group's SID is built in a buffer of the largest possible SID size and compared with
      // the entry's SID, which starts at SidStart.
      if (CreateWellKnownSid(group, nullptr, buffer, &size) && EqualSid(sid, buffer)) writable = true;
    }
  }
  LocalFree(descriptor);
  return writable;
}

class Win32FileSystem final : public FileSystem {
 public:
  bool FileExists(const ustring& path) override {
    DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  bool FolderExists(const ustring& path) override {
    DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  bool CreateFolder(const ustring& path) override {
    return CreateDirectoryW(W(FileSystemPath(path)), nullptr) != FALSE;
  }

  bool CreateOwnFolder(const ustring& path, bool ownersOnly) override {
    std::wstring target(W(FileSystemPath(path)));
    // Without ownersOnly the folder takes whatever permissions its parent passes on.
    if (!ownersOnly) return CreateDirectoryW(target.c_str(), nullptr) != FALSE;
    std::wstring sid = OwnAccountSid();
    if (sid.empty()) return false;
    // Adds a full-access entry for this account to the base, so the creator keeps access even
    // without administrator rights; if the SID lookup failed above, nothing is created.
    SddlDescriptor sd(std::wstring(kOwnersOnlyBase) + L"(A;OICI;FA;;;" + sid + L")");
    if (!sd.descriptor) return false;
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), sd.descriptor, FALSE};
    return CreateDirectoryW(target.c_str(), &attributes) != FALSE;
  }

  std::optional<std::vector<uint8_t>> ReadFile(const ustring& path) override {
    // Others may hold the file open for reading or writing meanwhile, which is why its size can
    // change during the loop.
    Handle file(CreateFileW(W(FileSystemPath(path)), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return std::nullopt;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.get(), &size)) return std::nullopt;
    // Guards builds where size_t is 32 bits: a 5 GiB file exceeds SIZE_MAX and fails with a memory
    // error instead of being cut down to a smaller vector.
    if (static_cast<unsigned long long>(size.QuadPart) > SIZE_MAX) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return std::nullopt;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < bytes.size()) {
      // At most kChunk, 16 MiB, per call: a 40 MiB file is read as 16, 16 and 8 MiB.
      DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, kChunk));
      DWORD got = 0;
      if (!::ReadFile(file.get(), bytes.data() + done, want, &got, nullptr)) return std::nullopt;
      if (got == 0) break;  // the file shrank while we read it
      done += got;
    }
    // Trims the vector when the file ended early; bytes added after the size was taken are not
    // read.
    bytes.resize(done);
    return bytes;
  }

  bool WriteFile(const ustring& path, const std::vector<uint8_t>& bytes) override {
    // Deleting first removes a link itself, never its target; CREATE_NEW then
    // fails rather than write through anything created in the meantime.
    std::wstring target(W(FileSystemPath(path)));
    if (!DeleteFileW(target.c_str())) {
      DWORD error = GetLastError();
      // A missing file or folder is fine; any other failure, such as a file in use or access
      // denied, stops before anything is written.
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
        // Puts back the captured code so the caller's GetLastError sees the delete failure.
        SetLastError(error);
        return false;
      }
    }
    // Share mode 0 keeps others from opening the new file until this handle closes.
    Handle file(CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    size_t done = 0;
    while (done < bytes.size()) {
      DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, kChunk));
      DWORD written = 0;
      // A short write counts as failure; the partly written file is left in place.
      if (!::WriteFile(file.get(), bytes.data() + done, want, &written, nullptr) || written != want) return false;
      done += written;
    }
    return true;
  }

  bool DeleteFile(const ustring& path) override { return DeleteFileW(W(FileSystemPath(path))) != FALSE; }

  bool CopyFile(const ustring& from, const ustring& to) override {
    // FALSE as the last argument lets the copy overwrite an existing target; CopyNewFile passes
    // TRUE instead.
    return CopyFileW(W(FileSystemPath(from)), W(FileSystemPath(to)), FALSE) != FALSE;
  }

  bool CreateHardLink(const ustring& link, const ustring& existing) override {
    // The new name comes first and the existing file second; both must be on the same volume.
    return CreateHardLinkW(W(FileSystemPath(link)), W(FileSystemPath(existing)), nullptr) != FALSE;
  }

  bool CanWriteInFolder(const ustring& folder) override { return ProbeWriteInFolder(folder); }

  bool StandardUsersCanWrite(const ustring& folder) override { return GroupsOfUsersMayWrite(folder); }

  bool AppendFile(const ustring& path, const std::vector<uint8_t>& bytes) override {
    // OPEN_EXISTING makes a missing file a failure rather than creating it, and FILE_APPEND_DATA
    // alone puts every write at the current end of the file.
    Handle file(CreateFileW(W(FileSystemPath(path)), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    for (size_t done = 0; done < bytes.size();) {
      DWORD part = static_cast<DWORD>(std::min<size_t>(kChunk, bytes.size() - done));
      DWORD written = 0;
      if (!::WriteFile(file.get(), bytes.data() + done, part, &written, nullptr) || written != part) return false;
      done += written;
    }
    return true;
  }

  bool SetAttributes(const ustring& path, uint32_t attributes) override {
    return SetFileAttributesW(W(FileSystemPath(path)), attributes) != FALSE;
  }

  bool MoveFile(const ustring& from, const ustring& to) override {
    ustring source = FileSystemPath(from), target = FileSystemPath(to);
    // COPY_ALLOWED lets a move across volumes copy and then delete the source; WRITE_THROUGH
    // returns only once the data is flushed.
    return MoveFileExW(W(source), W(target), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH) != FALSE;
  }

  bool ReplaceFile(const ustring& from, const ustring& to) override {
    ustring source = FileSystemPath(from), target = FileSystemPath(to);
    // Overwrites an existing target but, lacking COPY_ALLOWED, works only within one volume.
    return MoveFileExW(W(source), W(target), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
  }

  bool DeleteFileAtRestart(const ustring& path) override {
    // A null new name with DELAY_UNTIL_REBOOT records a deletion to run at the next restart; the
    // file stays until then.
    return MoveFileExW(W(FileSystemPath(path)), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
  }

  bool MoveFileAtReboot(const ustring& source, const ustring& target) override {
    // An empty target records a deletion instead of a move.
    if (target.empty()) return MoveFileExW(W(source), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
    return MoveFileExW(W(source), W(target), MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING) != FALSE;
  }

  ustring ShortPathOf(const ustring& path) override {
    wchar_t buffer[520] = {};
    DWORD length = GetShortPathNameW(W(path), buffer, 520);
    // A return of 520 or more is the size the result would need, so a too-long short path gives an
    // empty result just like a failure.
    if (length == 0 || length >= 520) return {};
    return U(buffer);
  }

  bool DisableFsRedirection() override { return win32::DisableFsRedirection(); }
  bool RevertFsRedirection() override { return win32::RevertFsRedirection(); }

  FileHandle OpenFile(const ustring& path, bool write, FileCreation creation) override {
    // Any other creation value opens only an existing file.
    DWORD disposition = creation == FileCreation::CreateAlways ? CREATE_ALWAYS
                        : creation == FileCreation::OpenAlways ? OPEN_ALWAYS
                                                               : OPEN_EXISTING;
    HANDLE file = CreateFileW(W(FileSystemPath(path)), write ? GENERIC_WRITE : GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    // Failure is reported as 0 rather than INVALID_HANDLE_VALUE; a returned handle must be given
    // back to Close.
    if (file == INVALID_HANDLE_VALUE) return 0;
    return static_cast<FileHandle>(reinterpret_cast<uintptr_t>(file));
  }

  bool ReadFrom(FileHandle file, uint8_t* buffer, uint32_t count, uint32_t& done) override {
    DWORD got = 0;
    BOOL ok = ::ReadFile(H(file), buffer, count, &got, nullptr);
    // done is set even on failure; a successful read at the end of the file gives done 0.
    done = got;
    return ok != FALSE;
  }

  bool WriteTo(FileHandle file, const uint8_t* bytes, uint32_t count, uint32_t& done) override {
    DWORD written = 0;
    BOOL ok = ::WriteFile(H(file), bytes, count, &written, nullptr);
    done = written;
    return ok != FALSE;
  }

  std::optional<int64_t> Seek(FileHandle file, int64_t distance, SeekOrigin origin) override {
    LARGE_INTEGER move, position;
    move.QuadPart = distance;
    DWORD method = origin == SeekOrigin::Begin ? FILE_BEGIN : origin == SeekOrigin::Current ? FILE_CURRENT : FILE_END;
    // Returns the new position counted from the start of the file, whatever origin was used.
    if (!SetFilePointerEx(H(file), move, &position, method)) return std::nullopt;
    return position.QuadPart;
  }

  std::optional<uint64_t> SizeOf(FileHandle file) override {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(H(file), &size)) return std::nullopt;
    return static_cast<uint64_t>(size.QuadPart);
  }

  bool Flush(FileHandle file) override { return FlushFileBuffers(H(file)) != FALSE; }
  bool Close(FileHandle file) override { return CloseHandle(H(file)) != FALSE; }

  std::optional<FileFacts> GetFacts(const ustring& path) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(W(FileSystemPath(path)), GetFileExInfoStandard, &data)) return std::nullopt;
    // The two 32-bit halves joined: high 1 and low 16 give 4,294,967,312 bytes.
    return FileFacts{data.dwFileAttributes, (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow};
  }

  std::optional<std::vector<FolderEntry>> FindEntries(const ustring& pattern) override {
    ustring target = FileSystemPath(pattern);
    WIN32_FIND_DATAW data;
    // Without short names and with larger batches: quicker on big folders.
    HANDLE find = FindFirstFileExW(W(target), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    // Systems that reject the basic info level or large fetch fail with ERROR_INVALID_PARAMETER,
    // so the plain call is tried once.
    if (find == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER)
      find = FindFirstFileW(W(target), &data);  // before Windows 7
    // A pattern with no match fails here too, so no matches and an error both give nullopt rather
    // than an empty list.
    if (find == INVALID_HANDLE_VALUE) return std::nullopt;
    std::vector<FolderEntry> entries;
    // The first entry is already in data, so it is stored before FindNextFileW is called; the loop
    // ends at the first call that fails.
    do {
      entries.push_back(
          {U(data.cFileName), data.dwFileAttributes, (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow});
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return entries;
  }

  // Removes only an empty folder.
  bool RemoveFolder(const ustring& path) override { return RemoveDirectoryW(W(FileSystemPath(path))) != FALSE; }

  bool CopyNewFile(const ustring& from, const ustring& to) override {
    ustring source = FileSystemPath(from), target = FileSystemPath(to);
    return CopyFileW(W(source), W(target), TRUE) != FALSE;
  }

  uint32_t ShellMove(const ustring& from, const ustring& to, uint32_t flags, bool& aborted) override {
    // Each path gets its own double NUL, so the shell reads it as a list of one item.
    std::wstring source = ShellPathList(from), target = ShellPathList(to);
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_MOVE;
    operation.pFrom = source.c_str();
    operation.pTo = target.c_str();
    operation.fFlags = static_cast<FILEOP_FLAGS>(flags);
    // The result is 0 on success; aborted tells whether the user cancelled part of the operation.
    int result = SHFileOperationW(&operation);
    aborted = operation.fAnyOperationsAborted != FALSE;
    return static_cast<uint32_t>(result);
  }

  bool ResetPermissions(const ustring& path) override {
    // An empty DACL that is not protected: Windows puts in what the folder
    // passes on. (Protected, an empty DACL would lock everyone out.)
    ACL empty;
    // An ACL of just its header size holds no entries.
    if (!InitializeAcl(&empty, sizeof(empty), ACL_REVISION)) return false;
    std::wstring target(W(FileSystemPath(path)));
    // Only the DACL changes; owner and the other parts of the descriptor stay as they are.
    DWORD result = SetNamedSecurityInfoW(target.data(), SE_FILE_OBJECT,
                                         DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                         nullptr, &empty, nullptr);
    if (result == ERROR_SUCCESS) return true;
    SetLastError(result);
    return false;
  }

  bool SetProgramFolderPermissions(const ustring& path) override {
    SddlDescriptor sd(kProgramFolderSddl);
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    // dacl points into sd's descriptor, which stays alive until after SetNamedSecurityInfoW below.
    if (!sd.descriptor || !GetSecurityDescriptorDacl(sd.descriptor, &present, &dacl, &defaulted)) return false;
    std::wstring target(W(FileSystemPath(path)));
    // PROTECTED keeps the parent's inheritable entries out, so only the entries from
    // kProgramFolderSddl apply to the folder.
    DWORD result = SetNamedSecurityInfoW(target.data(), SE_FILE_OBJECT,
                                         DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                         nullptr, dacl, nullptr);
    if (result == ERROR_SUCCESS) return true;
    SetLastError(result);
    return false;
  }

  bool CreateShellLink(const ustring& file, const ShellLink& link) override { return SaveShellLink(file, link); }

  FileHandle CreateJournal(const ustring& path) override {
    // CREATE_NEW fails if the journal already exists; while it is written, others may open it only
    // for reading.
    HANDLE file = CreateFileW(W(FileSystemPath(path)), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    return static_cast<FileHandle>(reinterpret_cast<uintptr_t>(file));
  }

  FileHandle OpenIdleJournal(const ustring& path) override {
    // Share mode 0 makes this fail while any other handle to the journal is open, so success means
    // no one else is using it.
    HANDLE file = CreateFileW(W(FileSystemPath(path)), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    return static_cast<FileHandle>(reinterpret_cast<uintptr_t>(file));
  }

  bool MakeAdminsOnlyFolder(const ustring& path) override {
    std::wstring target(W(FileSystemPath(path)));
    // Owned by Administrators where the token may say so; else by whoever
    // makes it (an elevated administrator's folders are Administrators'
    // by default).
    for (const wchar_t* owner : {L"O:BA", L""}) {
      SddlDescriptor sd(std::wstring(owner) + kOwnersOnlyBase);
      if (!sd.descriptor) return false;
      SECURITY_ATTRIBUTES attributes{sizeof(attributes), sd.descriptor, FALSE};
      if (CreateDirectoryW(target.c_str(), &attributes)) return true;
      // An existing folder keeps its permissions unchanged and is accepted only if its owner
      // passes OwnedByAdministrators.
      if (GetLastError() == ERROR_ALREADY_EXISTS) return OwnedByAdministrators(target);
    }
    return false;
  }
};

}  // namespace

bool ProbeWriteInFolder(const ustring& folder) {
  // Shared by every thread and call, so probes made within the same tick still get different
  // names.
  static std::atomic<unsigned> counter{0};
  // The trailing backslash is removed so the name's leading backslash gives exactly one separator.
  ustring base = FileSystemPath(RemoveTrailingBackslash(folder));
  // A few names, in case another process chose the same one.
  for (int attempt = 0; attempt < 16; ++attempt) {
    wchar_t name[64];
    // Process id, tick count and the counter's low 16 bits in hex: process 0x1a4, tick 0x5f3 and
    // counter 2 give \~qel000001a4000005f30002.tmp.
    swprintf(name, 64, L"\\~qel%08lx%08lx%04x.tmp", static_cast<unsigned long>(GetCurrentProcessId()),
             static_cast<unsigned long>(GetTickCount()), counter++ & 0xFFFFu);
    ustring probe = base + U(name);
    // CREATE_NEW never opens an existing file, so a name clash shows as ERROR_FILE_EXISTS instead
    // of touching another file.
    HANDLE file = CreateFileW(W(probe), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      DeleteFileW(W(probe));
      return true;
    }
    // Any other error, such as access denied, settles it: the folder cannot be written.
    if (GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  // Sixteen name clashes in a row also count as not writable.
  return false;
}

// Each call returns a new instance owned by the caller.
std::unique_ptr<FileSystem> CreateFileSystem() { return std::make_unique<Win32FileSystem>(); }

}  // namespace qel::win32
