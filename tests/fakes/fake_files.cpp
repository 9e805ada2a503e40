// The file model of the in-memory Windows: paths compare case-insensitively,
// the long-path prefix and trailing backslashes are stripped, attributes,
// sharing violations and injected faults fail calls with Windows' error codes.
#include <algorithm>
#include <cstring>

#include "common/paths.h"
#include "fakes/fake_windows.h"
#include "platform/bitness.h"

namespace qel::fake {

namespace {

// Windows error codes set into lastError by the calls below; kDirectory and kArchive are file
// attribute bits, not errors.
constexpr uint32_t kNotFound = 2, kPathNotFound = 3, kAccessDenied = 5, kInvalidHandle = 6;
constexpr uint32_t kSharingViolation = 32, kFileExists = 80, kNegativeSeek = 131, kDirNotEmpty = 145;
constexpr uint32_t kAlreadyExists = 183, kDirectory = 0x10, kArchive = 0x20, kInvalidOwner = 1307;

// "\\?\UNC\srv\share" becomes "\\srv\share" and "\\?\C:\x" becomes "C:\x"; trailing backslashes go
// while more than two characters remain, so "C:\App\" becomes "C:\App" and "C:\" becomes "C:", the
// drive root form IsDriveRoot knows.
ustring Plain(const ustring& path) {
  ustring p = path;
  if (StartsWithNoCase(p, u"\\\\?\\UNC\\")) p = u"\\\\" + p.substr(8);
  else if (p.starts_with(u"\\\\?\\")) p = p.substr(4);
  // Windows applies "." and ".." segments of a path without the long-path
  // prefix before it reaches the file system.
  else if (p.find(u"\\.") != ustring::npos) p = NormalizePath(p);
  while (p.size() > 2 && p.back() == u'\\') p.pop_back();
  return p;
}

// "C:\App" gives "C:", a drive root; "C:" has no backslash and gives an empty string, which is
// never a folder.
ustring ParentOf(const ustring& path) {
  size_t slash = path.rfind(u'\\');
  return slash == ustring::npos ? ustring() : path.substr(0, slash);
}

ustring NameOf(const ustring& path) {
  size_t slash = path.rfind(u'\\');
  return slash == ustring::npos ? path : path.substr(slash + 1);
}

bool IsDriveRoot(const ustring& path) { return path.size() == 2 && path[1] == u':'; }

// "*" and "?" as FindFirstFileW knows them ("*.*" is "*").
bool WildcardMatch(ustring_view name, ustring_view pattern) {
  // As with FindFirstFileW, "*.*" also matches names without a dot; the rewrite applies to
  // whatever pattern is left at each step of the recursion.
  if (pattern == u"*.*") pattern = u"*";
  if (pattern.empty()) return name.empty();
  if (pattern[0] == u'*') {
    for (size_t i = 0; i <= name.size(); ++i)
      if (WildcardMatch(name.substr(i), pattern.substr(1))) return true;
    return false;
  }
  if (name.empty()) return false;
  if (pattern[0] != u'?' && ToUpperChar(pattern[0]) != ToUpperChar(name[0])) return false;
  return WildcardMatch(name.substr(1), pattern.substr(1));
}

}  // namespace

// ---- the model

ustring FakeWindows::Resolve(const ustring& path) const {
  // Every file call goes through here: Plain first, then RedirectedPath with
  // redirectedWindowsFolder unless fsRedirectionOff is set.
  ustring p = Plain(path);
  return fsRedirectionOff ? p : RedirectedPath(p, redirectedWindowsFolder);
}

// A path is read-only when it is a listed read-only folder or lies below one; adding the backslash
// keeps "C:\Ro" from covering "C:\Robot".
bool FakeWindows::Writable(const ustring& path) const {
  for (const ustring& ro : readOnlyFolders)
    if (EqualsNoCase(path, ro) || StartsWithNoCase(path, ro + u"\\")) return false;
  return true;
}

// Drive roots count as folders without being in the folders set.
bool FakeWindows::IsFolder(const ustring& p) const { return folders.count(p) > 0 || IsDriveRoot(p); }

// Always false, so a call can end with "return Fail(code)"; calls that return optionals pair it
// with nullopt through the comma operator.
bool FakeWindows::Fail(uint32_t error) {
  lastError = error;
  return false;
}

// Logs the call name with the path as given into fileCalls, then lets fileFault judge the resolved
// path; a nonzero answer becomes lastError and fails the call, while zero leaves lastError
// untouched.
bool FakeWindows::Refused(std::string_view call, const ustring& path) {
  fileCalls.push_back(std::string(call) + " " + ToUtf8(path));
  if (!fileFault) return false;
  uint32_t error = fileFault(call, Resolve(path));
  if (error) lastError = error;
  return error != 0;
}

// Only handles this process opened through OpenFile or the journal calls; heldElsewhere stands for
// other processes.
bool FakeWindows::IsOpen(const ustring& p) const {
  return std::any_of(openFiles.begin(), openFiles.end(),
                     [&](const auto& entry) { return EqualsNoCase(entry.second.path, p); });
}

// With "C:\App" present, a missing "C:\App\x.dll" gives 2; without "C:\App" it gives 3.
uint32_t FakeWindows::MissingError(const ustring& p) const { return IsFolder(ParentOf(p)) ? kNotFound : kPathNotFound; }

// Moves a file or folder and everything below it by swapping the from prefix for to. Keys are
// gathered first and changed afterwards, so no renamed key is visited again while a container is
// being walked.
void FakeWindows::MoveTree(const ustring& from, const ustring& to) {
  auto renamed = [&](const ustring& path) { return to + path.substr(from.size()); };
  auto below = [&](const ustring& path) { return EqualsNoCase(path, from) || StartsWithNoCase(path, from + u"\\"); };
  std::vector<ustring> movedFolders;
  for (const ustring& f : folders)
    if (below(f)) movedFolders.push_back(f);
  for (const ustring& f : movedFolders) {
    folders.erase(f);
    folders.insert(renamed(f));
  }
  std::vector<ustring> movedFiles;
  for (const auto& [path, bytes] : files)
    if (below(path)) movedFiles.push_back(path);
  for (const ustring& f : movedFiles) {
    // Extracting the node and changing its key moves the bytes without copying them.
    auto node = files.extract(f);
    node.key() = renamed(f);
    files.insert(std::move(node));
  }
  // Attributes are erased in the same pass and put back afterwards, for the same reason the keys
  // above were gathered first.
  std::vector<std::pair<ustring, uint32_t>> movedAttributes;
  for (auto it = attributes.begin(); it != attributes.end();) {
    if (below(it->first)) {
      movedAttributes.emplace_back(renamed(it->first), it->second);
      it = attributes.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [path, value] : movedAttributes) attributes[path] = value;
}

// ---- whole-file calls

bool FakeWindows::FileExists(const ustring& path) { return files.count(Resolve(path)) > 0; }

bool FakeWindows::FolderExists(const ustring& path) { return IsFolder(Resolve(path)); }

// The order of checks decides which error wins: an existing file or folder of that name (183),
// then a missing parent (3), then a read-only place (5). Parents are never made, so "C:\A\B"
// without "C:\A" fails with 3.
bool FakeWindows::CreateFolder(const ustring& path) {
  ustring p = Resolve(path);
  if (Refused("CreateFolder", path)) return false;
  if (IsFolder(p) || files.count(p)) return Fail(kAlreadyExists);
  if (!IsFolder(ParentOf(p))) return Fail(kPathNotFound);
  if (!Writable(p)) return Fail(kAccessDenied);
  folders.insert(p);
  return true;
}

// fileCalls gets both "CreateOwnFolder" and the inner "CreateFolder"; ownersOnly is recorded only
// when the folder was made.
bool FakeWindows::CreateOwnFolder(const ustring& path, bool ownersOnly) {
  if (Refused("CreateOwnFolder", path)) return false;
  if (!CreateFolder(path)) return false;
  ownFolders[Resolve(path)] = ownersOnly;
  return true;
}

// Not passed through Refused, so it is neither logged nor faulted; only a file held elsewhere
// fails with 32, while one opened by this process still reads.
std::optional<std::vector<uint8_t>> FakeWindows::ReadFile(const ustring& path) {
  ustring p = Resolve(path);
  if (heldElsewhere.count(p)) return Fail(kSharingViolation), std::nullopt;
  auto it = files.find(p);
  if (it == files.end()) return Fail(MissingError(p)), std::nullopt;
  return it->second;
}

// Replaces the whole content and makes the file when it is missing; a new file gets no attributes,
// so GetFacts reports it as archive. Only an existing read-only file (bit 1) is refused.
bool FakeWindows::WriteFile(const ustring& path, const std::vector<uint8_t>& bytes) {
  ustring p = Resolve(path);
  if (Refused("WriteFile", path)) return false;
  if (heldElsewhere.count(p)) return Fail(kSharingViolation);
  if (IsFolder(p)) return Fail(kAccessDenied);
  if (!IsFolder(ParentOf(p))) return Fail(kPathNotFound);
  if (!Writable(ParentOf(p))) return Fail(kAccessDenied);
  auto attr = attributes.find(p);
  if (files.count(p) && attr != attributes.end() && (attr->second & 1)) return Fail(kAccessDenied);
  files[p] = bytes;
  return true;
}

// Sharing is checked before existence: a held path gives 32 even when no file is there. Dropping
// the attributes lets a later file of the same name start with the defaults.
bool FakeWindows::DeleteFile(const ustring& path) {
  ustring p = Resolve(path);
  if (Refused("DeleteFile", path)) return false;
  if (heldElsewhere.count(p) || IsOpen(p)) return Fail(kSharingViolation);
  if (IsFolder(p)) return Fail(kAccessDenied);
  if (!files.count(p)) return Fail(MissingError(p));
  if (attributes.count(p) && (attributes[p] & 1)) return Fail(kAccessDenied);
  if (!Writable(ParentOf(p))) return Fail(kAccessDenied);
  attributes.erase(p);
  files.erase(p);
  return true;
}

// Takes paths already resolved. The copy takes the source's attributes, or none when the source
// has none, which drops any the old target had. A folder given as source gives 5 rather than a
// missing-file error.
bool FakeWindows::CopyBetween(const ustring& f, const ustring& t) {
  if (heldElsewhere.count(f) || heldElsewhere.count(t)) return Fail(kSharingViolation);
  auto source = files.find(f);
  if (source == files.end()) return Fail(IsFolder(f) ? kAccessDenied : MissingError(f));
  if (IsFolder(t)) return Fail(kAccessDenied);
  if (!IsFolder(ParentOf(t))) return Fail(kPathNotFound);
  if (!Writable(ParentOf(t))) return Fail(kAccessDenied);
  // Like CREATE_ALWAYS, an existing read-only or hidden target is refused.
  if (files.count(t) && attributes.count(t) && (attributes[t] & 0x3)) return Fail(kAccessDenied);
  files[t] = source->second;
  if (attributes.count(f)) attributes[t] = attributes[f];
  else attributes.erase(t);
  return true;
}

// Overwrites an existing target unless it is read-only or hidden; only the source path reaches
// Refused.
bool FakeWindows::CopyFile(const ustring& from, const ustring& to) {
  return !Refused("CopyFile", from) && CopyBetween(Resolve(from), Resolve(to));
}

// A link is a copy here: a later change through one path does not show through the other. An
// existing link path fails with 80.
bool FakeWindows::CreateHardLink(const ustring& link, const ustring& existing) {
  ustring l = Resolve(link);
  if (Refused("CreateHardLink", existing)) return false;
  if (files.count(l) || IsFolder(l)) return Fail(kFileExists);
  return CopyBetween(Resolve(existing), l);
}

// Unlike CopyFile, any existing target fails with 80.
bool FakeWindows::CopyNewFile(const ustring& from, const ustring& to) {
  ustring t = Resolve(to);
  if (Refused("CopyNewFile", from)) return false;
  if (files.count(t) || IsFolder(t)) return Fail(kFileExists);
  return CopyBetween(Resolve(from), t);
}

bool FakeWindows::CanWriteInFolder(const ustring& folder) { return FolderExists(folder) && Writable(Resolve(folder)); }

// Unlike WriteFile, the file must already exist; a missing one gives 2 or 3.
bool FakeWindows::AppendFile(const ustring& path, const std::vector<uint8_t>& bytes) {
  ustring p = Resolve(path);
  if (Refused("AppendFile", path)) return false;
  if (heldElsewhere.count(p)) return Fail(kSharingViolation);
  if (IsFolder(p)) return Fail(kAccessDenied);
  auto it = files.find(p);
  if (it == files.end()) return Fail(MissingError(p));
  // Opened for appending data: a read-only file refuses.
  auto attr = attributes.find(p);
  if (attr != attributes.end() && (attr->second & 1)) return Fail(kAccessDenied);
  it->second.insert(it->second.end(), bytes.begin(), bytes.end());
  return true;
}

// Stores the value as given for a file or folder; GetFacts adds the folder bit itself.
bool FakeWindows::SetAttributes(const ustring& path, uint32_t value) {
  ustring p = Resolve(path);
  if (Refused("SetAttributes", path)) return false;
  if (!files.count(p) && !IsFolder(p)) return Fail(MissingError(p));
  attributes[p] = value;
  return true;
}

// Files and whole folders move; moving "C:\A" to "C:\B" turns "C:\A\x.txt" into "C:\B\x.txt". An
// existing target is never replaced (183), and both the old and the new parent must be writable.
bool FakeWindows::MoveFile(const ustring& from, const ustring& to) {
  ustring f = Resolve(from), t = Resolve(to);
  if (Refused("MoveFile", from)) return false;
  if (heldElsewhere.count(f) || IsOpen(f)) return Fail(kSharingViolation);
  bool folder = IsFolder(f);
  if (!folder && !files.count(f)) return Fail(MissingError(f));
  if (files.count(t) || IsFolder(t)) return Fail(kAlreadyExists);
  if (!IsFolder(ParentOf(t))) return Fail(kPathNotFound);
  if (!Writable(ParentOf(t)) || !Writable(ParentOf(f))) return Fail(kAccessDenied);
  MoveTree(f, t);
  return true;
}

// Moves the content of from onto to, making to when it is missing; an open or held file on either
// side gives 32. The target takes the source's attributes, or none.
bool FakeWindows::ReplaceFile(const ustring& from, const ustring& to) {
  ustring f = Resolve(from), t = Resolve(to);
  if (Refused("ReplaceFile", from)) return false;
  if (heldElsewhere.count(f) || IsOpen(f) || heldElsewhere.count(t) || IsOpen(t)) return Fail(kSharingViolation);
  if (!files.count(f)) return Fail(IsFolder(f) ? kAccessDenied : MissingError(f));
  if (IsFolder(t)) return Fail(kAccessDenied);
  if (!IsFolder(ParentOf(t))) return Fail(kPathNotFound);
  if (!Writable(ParentOf(t))) return Fail(kAccessDenied);
  // Windows refuses to replace a read-only file.
  if (files.count(t) && attributes.count(t) && (attributes[t] & 1)) return Fail(kAccessDenied);
  files[t] = std::move(files[f]);
  files.erase(f);
  if (attributes.count(f)) attributes[t] = attributes[f];
  else attributes.erase(t);
  attributes.erase(f);
  return true;
}

// Returns the error code itself rather than false with lastError, and leaves aborted false. A
// missing source gives 2 whatever its parent; an existing target file is replaced, a target folder
// refused.
uint32_t FakeWindows::ShellMove(const ustring& from, const ustring& to, uint32_t flags, bool& aborted) {
  aborted = false;
  ustring f = Resolve(from), t = Resolve(to);
  if (Refused("ShellMove", from)) return lastError;
  if (heldElsewhere.count(f) || IsOpen(f)) return kSharingViolation;
  bool folder = IsFolder(f);
  if (!folder && !files.count(f)) return kNotFound;
  if (IsFolder(t)) return kAlreadyExists;
  // FOF_NOCONFIRMMKDIR: missing folders of the target are made.
  if (flags & 0x200) {
    std::vector<ustring> missing;
    // Missing parents are collected from the nearest upward and made outermost first: "C:\A\B\f"
    // with only "C:" present makes "C:\A", then "C:\A\B". They are not checked against the
    // read-only folders, and they stay even when a later check fails.
    for (ustring p = ParentOf(t); !p.empty() && !IsFolder(p); p = ParentOf(p)) missing.push_back(p);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) folders.insert(*it);
  }
  if (!IsFolder(ParentOf(t))) return kPathNotFound;
  if (!Writable(ParentOf(t)) || !Writable(ParentOf(f))) return kAccessDenied;
  // Without confirmation the shell replaces a file.
  files.erase(t);
  attributes.erase(t);
  MoveTree(f, t);
  return 0;
}

// Only records the path in permissionsReset, for a test to check; the file or folder must exist.
bool FakeWindows::ResetPermissions(const ustring& path) {
  ustring p = Resolve(path);
  if (Refused("ResetPermissions", path)) return false;
  if (!files.count(p) && !IsFolder(p)) return Fail(MissingError(p));
  permissionsReset.insert(p);
  return true;
}

// Records the folder in programFolderPermissions; a file at the path gives a missing error.
bool FakeWindows::SetProgramFolderPermissions(const ustring& path) {
  ustring p = Resolve(path);
  if (Refused("SetProgramFolderPermissions", path)) return false;
  if (!IsFolder(p)) return Fail(MissingError(p));
  programFolderPermissions.insert(p);
  return true;
}

// Placeholder bytes make the link an ordinary file to every other call, while shellLinks keeps its
// data under the resolved path. An existing file is overwritten; a held one gives 5 here, not 32.
bool FakeWindows::CreateShellLink(const ustring& file, const ShellLink& link) {
  ustring p = Resolve(file);
  if (Refused("CreateShellLink", file)) return false;
  if (!IsFolder(ParentOf(p))) return Fail(kPathNotFound);
  if (!Writable(ParentOf(p)) || heldElsewhere.count(p)) return Fail(kAccessDenied);
  std::string text = "[fake shell link]";
  files[p] = std::vector<uint8_t>(text.begin(), text.end());
  shellLinks[p] = link;
  return true;
}

// Removes only an empty folder that is in the folders set: drive roots never are, and a file at
// the path gives a different error from a missing path.
bool FakeWindows::RemoveFolder(const ustring& path) {
  ustring p = Resolve(path);
  if (Refused("RemoveFolder", path)) return false;
  if (!folders.count(p)) return Fail(files.count(p) ? 267 : MissingError(p));
  ustring below = p + u"\\";
  // The first folder and file keys at or after "p\" decide emptiness: "C:\App" with "C:\App\bin"
  // present fails with 145.
  auto folderBelow = folders.lower_bound(below);
  auto fileBelow = files.lower_bound(below);
  if ((folderBelow != folders.end() && StartsWithNoCase(*folderBelow, below)) ||
      (fileBelow != files.end() && StartsWithNoCase(fileBelow->first, below)))
    return Fail(kDirNotEmpty);
  if (attributes.count(p) && (attributes[p] & 1)) return Fail(kAccessDenied);
  if (!Writable(ParentOf(p))) return Fail(kAccessDenied);
  folders.erase(p);
  attributes.erase(p);
  return true;
}

// A folder reports its stored attributes plus the folder bit and size 0; a file with none stored
// reports archive with its byte count.
std::optional<FileFacts> FakeWindows::GetFacts(const ustring& path) {
  ustring p = Resolve(path);
  if (Refused("GetFacts", path)) return std::nullopt;
  auto attr = attributes.find(p);
  if (IsFolder(p)) return FileFacts{(attr == attributes.end() ? 0 : attr->second) | kDirectory, 0};
  auto file = files.find(p);
  if (file == files.end()) return Fail(MissingError(p)), std::nullopt;
  return FileFacts{attr == attributes.end() ? kArchive : attr->second, file->second.size()};
}

// The last segment is the pattern and its parent the folder searched; only direct children count.
// Names are sorted by their upper-case form, folders and files mixed: "C:\App\*.dll" over "b.DLL",
// "A.dll" and "sub" gives A.dll, then b.DLL.
std::optional<std::vector<FolderEntry>> FakeWindows::FindEntries(const ustring& pattern) {
  ustring p = Resolve(pattern);
  if (Refused("FindEntries", pattern)) return std::nullopt;
  ustring folder = ParentOf(p), namePattern = NameOf(p);
  if (!IsFolder(folder)) return Fail(kPathNotFound), std::nullopt;
  std::vector<FolderEntry> entries;
  ustring prefix = folder + u"\\";
  auto direct = [&](const ustring& path) {
    return StartsWithNoCase(path, prefix) && path.find(u'\\', prefix.size()) == ustring::npos;
  };
  auto attributesOf = [&](const ustring& path, uint32_t fallback) {
    auto it = attributes.find(path);
    return it == attributes.end() ? fallback : it->second;
  };
  // The scan stops at the first key without the prefix, so it counts on the keys below a folder
  // lying next to each other in the set and map.
  for (auto it = folders.lower_bound(prefix); it != folders.end() && StartsWithNoCase(*it, prefix); ++it)
    if (direct(*it) && WildcardMatch(NameOf(*it), namePattern))
      entries.push_back({NameOf(*it), attributesOf(*it, 0) | kDirectory, 0});
  for (auto it = files.lower_bound(prefix); it != files.end() && StartsWithNoCase(it->first, prefix); ++it)
    if (direct(it->first) && WildcardMatch(NameOf(it->first), namePattern))
      entries.push_back({NameOf(it->first), attributesOf(it->first, kArchive), it->second.size()});
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return ToUpper(a.name) < ToUpper(b.name); });
  // Outside a drive root, "*" and "*.*" also list "." and "..", so only a narrower pattern or a
  // drive root can leave the list empty and fail with 2.
  if (!IsDriveRoot(folder) && WildcardMatch(u".", namePattern)) {
    entries.insert(entries.begin(), {FolderEntry{u".", kDirectory, 0}, FolderEntry{u"..", kDirectory, 0}});
  }
  if (entries.empty()) return Fail(kNotFound), std::nullopt;
  return entries;
}

// ---- handles

FileHandle FakeWindows::OpenFile(const ustring& path, bool write, FileCreation creation) {
  // Handle 0 means failure with lastError. Only OpenExisting refuses a missing file; any other
  // creation makes an empty one. CreateAlways empties an existing file and refuses one with the
  // hidden or system bit. The read-only place matters only when a file is made or emptied; IsOpen
  // is not checked, so one file can have several handles.
  ustring p = Resolve(path);
  if (Refused("OpenFile", path)) return 0;
  if (heldElsewhere.count(p)) return Fail(kSharingViolation), 0;
  if (IsFolder(p)) return Fail(kAccessDenied), 0;
  if (!IsFolder(ParentOf(p))) return Fail(kPathNotFound), 0;
  bool exists = files.count(p) > 0;
  uint32_t attr = attributes.count(p) ? attributes[p] : kArchive;
  if (!exists && creation == FileCreation::OpenExisting) return Fail(kNotFound), 0;
  if (exists && write && (attr & 1)) return Fail(kAccessDenied), 0;
  if (exists && creation == FileCreation::CreateAlways && (attr & 0x6)) return Fail(kAccessDenied), 0;
  if ((!exists || creation == FileCreation::CreateAlways) && !Writable(ParentOf(p))) return Fail(kAccessDenied), 0;
  if (!exists || creation == FileCreation::CreateAlways) files[p].clear();
  FileHandle handle = nextHandle_++;
  openFiles[handle] = OpenedFile{p, write, 0};
  return handle;
}

// A read at or past the end succeeds with done 0. A write handle can read only when opened as
// readable, as OpenIdleJournal opens it; read-only handles always can. Bytes are taken from files
// at each call, so changes made through other calls show.
bool FakeWindows::ReadFrom(FileHandle file, uint8_t* buffer, uint32_t count, uint32_t& done) {
  done = 0;
  auto it = openFiles.find(file);
  if (it == openFiles.end()) return Fail(kInvalidHandle);
  if (Refused("Read", it->second.path)) return false;
  if (it->second.write && !it->second.readable) return Fail(kAccessDenied);
  const std::vector<uint8_t>& bytes = files[it->second.path];
  uint64_t position = it->second.position;
  if (position < bytes.size()) done = uint32_t(std::min<uint64_t>(count, bytes.size() - position));
  if (done) std::memcpy(buffer, bytes.data() + position, done);
  it->second.position += done;
  return true;
}

// A write past the end fills the gap with zero bytes: writing 2 bytes at position 10 of a 4-byte
// file leaves 12 bytes, 4 to 9 zero. The read-only attribute is not looked at here.
bool FakeWindows::WriteTo(FileHandle file, const uint8_t* data, uint32_t count, uint32_t& done) {
  done = 0;
  auto it = openFiles.find(file);
  if (it == openFiles.end()) return Fail(kInvalidHandle);
  if (Refused("Write", it->second.path)) return false;
  if (!it->second.write) return Fail(kAccessDenied);
  std::vector<uint8_t>& bytes = files[it->second.path];
  uint64_t position = it->second.position;
  if (bytes.size() < position + count) bytes.resize(position + count);
  if (count) std::memcpy(bytes.data() + position, data, count);
  it->second.position += count;
  done = count;
  return true;
}

// From the end of a 100-byte file, -10 gives 90; a result below zero fails with 131 and keeps the
// position, while one past the end is allowed.
std::optional<int64_t> FakeWindows::Seek(FileHandle file, int64_t distance, SeekOrigin origin) {
  auto it = openFiles.find(file);
  if (it == openFiles.end()) return Fail(kInvalidHandle), std::nullopt;
  if (Refused("Seek", it->second.path)) return std::nullopt;
  int64_t base = origin == SeekOrigin::Begin     ? 0
                 : origin == SeekOrigin::Current ? int64_t(it->second.position)
                                                 : int64_t(files[it->second.path].size());
  if (base + distance < 0) return Fail(kNegativeSeek), std::nullopt;
  it->second.position = uint64_t(base + distance);
  return base + distance;
}

std::optional<uint64_t> FakeWindows::SizeOf(FileHandle file) {
  auto it = openFiles.find(file);
  if (it == openFiles.end()) return Fail(kInvalidHandle), std::nullopt;
  return files[it->second.path].size();
}

// Succeeds only for a handle opened for writing.
bool FakeWindows::Flush(FileHandle file) {
  auto it = openFiles.find(file);
  if (it == openFiles.end()) return Fail(kInvalidHandle);
  return it->second.write ? true : Fail(kAccessDenied);
}

// A fault from fileFault fails the close and keeps the handle open.
bool FakeWindows::Close(FileHandle file) {
  auto it = openFiles.find(file);
  if (it == openFiles.end()) return Fail(kInvalidHandle);
  if (Refused("Close", it->second.path)) return false;
  openFiles.erase(it);
  return true;
}

// ---- journals

FileHandle FakeWindows::CreateJournal(const ustring& path) {
  // A new file only: an existing name fails with 80. The handle writes but cannot read, so
  // ReadFrom on it fails with 5.
  ustring p = Resolve(path);
  if (Refused("CreateJournal", path)) return 0;
  if (files.count(p) || IsFolder(p)) return Fail(kFileExists), 0;
  if (!IsFolder(ParentOf(p))) return Fail(kPathNotFound), 0;
  if (!Writable(ParentOf(p))) return Fail(kAccessDenied), 0;
  files[p].clear();
  FileHandle handle = nextHandle_++;
  openFiles[handle] = OpenedFile{p, true, 0};
  return handle;
}

// Only an existing file that no one holds or has open; its content is kept, and the handle both
// reads and writes from position 0.
FileHandle FakeWindows::OpenIdleJournal(const ustring& path) {
  ustring p = Resolve(path);
  if (Refused("OpenIdleJournal", path)) return 0;
  if (heldElsewhere.count(p) || IsOpen(p)) return Fail(kSharingViolation), 0;
  if (!files.count(p)) return Fail(kNotFound), 0;
  FileHandle handle = nextHandle_++;
  openFiles[handle] = OpenedFile{p, true, 0, true};
  return handle;
}

// An existing folder is accepted as it is, unless foreignOwnedFolders lists it (1307); only a
// folder made here goes into adminsOnlyFolders.
bool FakeWindows::MakeAdminsOnlyFolder(const ustring& path) {
  ustring p = Resolve(path);
  if (Refused("MakeAdminsOnlyFolder", path)) return false;
  if (IsFolder(p)) return foreignOwnedFolders.count(p) ? Fail(kInvalidOwner) : true;
  if (!CreateFolder(p)) return false;
  adminsOnlyFolders.insert(p);
  return true;
}

// ---- code pages

ustring FakeWindows::DecodeCodePage(const std::vector<uint8_t>& bytes, int codePage) {
  // 65001 is UTF-8; any other code page widens each byte to one character, whatever the page
  // number.
  if (codePage == 65001) return FromUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return ustring(bytes.begin(), bytes.end());
}

std::string FakeWindows::EncodeCodePage(const ustring& text, int codePage) {
  return codePage == 65001 ? ToUtf8(text) : EncodeAnsi(text);
}

bool FakeWindows::MoveFileAtReboot(const ustring& source, const ustring& target) {
  if (Refused("MoveFileAtReboot", source)) return false;
  const ustring key = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
  std::optional<RegistryValue> list =
      QueryValue(RootKey::LocalMachine, key, u"PendingFileRenameOperations", RegistryView::Bits64);
  RegistryValue value;
  value.type = RegistryValue::Type::MultiString;
  value.text = list ? list->text : ustring();
  // A pair of strings, as Windows writes them: the NT form of each path, "!"
  // before a target that may be replaced, an empty target for a deletion.
  if (!value.text.empty()) value.text.push_back(u'\0');
  value.text += u"\\??\\" + source;
  value.text.push_back(u'\0');
  if (!target.empty()) value.text += u"!\\??\\" + target;
  return SetValue(RootKey::LocalMachine, key, u"PendingFileRenameOperations", value, RegistryView::Bits64);
}

}  // namespace qel::fake
