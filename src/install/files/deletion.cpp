/*
 * Deletes single files, wildcard matches in one folder, and whole folder trees through the
 * context's file system, giving each path a long-path prefix first. UniRemoveFile and
 * DeleteMatchingFiles both drive a MatchingDeleter walk. The walk clears attributes, deletes the
 * matching files, counts the failures and removes folders that are left with no subfolders.
 * UniRemoveFile turns a walk that failed or could not list its folder into a FileError.
 * RemoveFolderTree either goes through DeleteMatchingFiles or scans the tree, then empties and
 * removes each folder, deepest first and the root last.
 */
#include "install/files/deletion.h"

#include "install/files/file_errors.h"
#include "install/files/folder_scan.h"
#include "install/files/long_path.h"
#include "install/files/path_queries.h"

namespace qel {

namespace {

// These are caps handed to ScanFolder: one on the number of folders in the tree scan, one on the
// files of each subfolder, and one on the files of the root when it is emptied.
constexpr size_t kTreeMaximumFolders = 40000;
constexpr size_t kTreeMaximumFilesPerFolder = 60000;
constexpr size_t kTreeMaximumRootFiles = 40000;
// This is how long DeleteMatchingFiles waits before it checks that a tree it removed is really
// gone.
constexpr uint32_t kSettleMilliseconds = 1000;

// listed is set only when the walk's starting folder could be listed, and lastError keeps the
// system error of the latest failed file deletion.
struct DeletionOutcome {
  bool listed = false;
  int failures = 0;
  uint32_t lastError = 0;
};

class MatchingDeleter {
 public:
  MatchingDeleter(SetupContext& ctx, bool recurse, bool filesOnly, const ustring& pattern, const ustring& exclusion)
      : ctx_(ctx), recurse_(recurse), filesOnly_(filesOnly), patterns_(pattern), exclusion_(ToLower(exclusion)) {}

  // Returns whether `folder` itself was removed.
  bool Walk(const ustring& folder, bool top) {
    // seen_ is one counter shared by the whole walk, recursive calls included. A folder that
    // cannot be listed counts as not removed.
    auto entries = ListFolder(ctx_, folder, seen_);
    if (!entries) return false;
    if (top) outcome.listed = true;
    size_t remainingFolders = 0;
    for (const FolderEntry& entry : *entries) {
      ustring path = JoinPath(folder, entry.name);
      if (entry.attributes & kAttributeDirectory) {
        // A subfolder blocks this folder's removal when recursion is off or when the recursive
        // walk could not remove it.
        if (!recurse_ || !Walk(path, false)) ++remainingFolders;
      } else if (patterns_.Matches(entry.name) &&
                 (exclusion_.empty() || ToLower(entry.name).find(exclusion_) == ustring::npos)) {
        DeleteOne(path);
      }
    }
    // Files left behind are not counted here; only subfolders stop the removal attempt.
    if (filesOnly_ || remainingFolders > 0) return false;
    SetAttrU(ctx_, folder, 0);
    ustring target = AddLongPathPrefix(ctx_.state, folder, false, kLongPathAlways);
    // The removal is tried once more when the first attempt fails. The result tells the parent
    // walk whether this folder still counts as remaining.
    return ctx_.os.files.RemoveFolder(target) || ctx_.os.files.RemoveFolder(target);
  }

  DeletionOutcome outcome;

 private:
  void DeleteOne(const ustring& path) {
    SetAttrU(ctx_, path, 0);  // a read-only file is deleted all the same
    if (ctx_.os.files.DeleteFile(AddLongPathPrefix(ctx_.state, path, false, kLongPathAlways))) return;
    ++outcome.failures;
    outcome.lastError = ctx_.os.system.LastError();
  }

  SetupContext& ctx_;
  bool recurse_, filesOnly_;
  NamePatterns patterns_;
  ustring exclusion_;
  size_t seen_ = 0;
};

// A path that is an existing folder is reported as kErrFileNotFound instead of the system error;
// any other failure maps the Windows error in the deletion group.
[[noreturn]] void ThrowDeletionError(SetupContext& ctx, const ustring& path, uint32_t error) {
  if (FolderExistsU(ctx, path)) throw FileError(kErrFileNotFound);
  ThrowWindowsError(error, u"Kill (overloaded) function", u"UniRemoveFile error ", ErrorGroups::Deletion);
}

// Deletes the files of one folder and removes it; false when anything stays.
bool EmptyAndRemove(SetupContext& ctx, const ustring& folder, size_t maximumFiles) {
  ScanRequest files;
  files.folder = folder;
  files.kind = kScanFiles;
  files.maximumFiles = files.maximumFolders = maximumFiles;
  // A failed file deletion does not stop the other deletions or the folder removal; it only makes
  // the result false.
  bool ok = true;
  for (const ustring& file : ScanFolder(ctx, files).paths) {
    SetAttrU(ctx, file, 0);
    if (!ctx.os.files.DeleteFile(AddLongPathPrefix(ctx.state, file, false, kLongPathFiles))) ok = false;
  }
  SetAttrU(ctx, folder, 0);
  ustring target = AddLongPathPrefix(ctx.state, folder, false, kLongPathFiles);
  return (ctx.os.files.RemoveFolder(target) || ctx.os.files.RemoveFolder(target)) && ok;
}

}  // namespace

bool UniRemoveFile(SetupContext& ctx, const ustring& path) {
  // Only a "*." in the path selects wildcard mode, so both "*.*" and "*.tmp" delete by pattern.
  if (path.find(u"*.") == ustring::npos) {
    if (ctx.os.files.DeleteFile(AddLongPathPrefix(ctx.state, path, false, kLongPathFiles))) return true;
    ThrowDeletionError(ctx, path, ctx.os.system.LastError());
  }
  // For example, C:\App\*.tmp splits at the last backslash into the folder C:\App and the pattern
  // *.tmp.
  size_t slash = path.rfind(u'\\');
  ustring folder = slash == ustring::npos ? ustring() : path.substr(0, slash);
  ustring pattern = slash == ustring::npos ? path : path.substr(slash + 1);
  if (folder.empty() || !FolderExistsU(ctx, folder)) throw FileError(kErrFileNotFound);
  // The walk is non-recursive and files only, so subfolders and the folder itself are left alone.
  MatchingDeleter deleter(ctx, false, true, pattern, u"");
  deleter.Walk(folder, true);
  if (!deleter.outcome.listed) throw FileError(kErrFileNotFound);
  if (deleter.outcome.failures == 0) return true;
  ThrowDeletionError(ctx, path, deleter.outcome.lastError);
}

bool DeleteMatchingFiles(SetupContext& ctx, const ustring& folder, bool recurse, bool filesOnly,
                         const ustring& pattern, const ustring& exclusion) {
  if (!FolderExistsU(ctx, folder)) return false;
  MatchingDeleter deleter(ctx, recurse, filesOnly, pattern, exclusion);
  deleter.Walk(folder, true);
  bool ok = deleter.outcome.listed && deleter.outcome.failures == 0;
  if (!filesOnly && recurse) {
    // Deletions may still be settling (virus scanners, open handles).
    ctx.os.system.Pause(kSettleMilliseconds);
    ok = ok && !FolderExistsU(ctx, folder);
  }
  return ok;
}

bool RemoveFolderTree(SetupContext& ctx, const ustring& path, bool recurse, bool walker) {
  ustring folder = RemoveTrailingBackslash(path);
  if (!recurse || walker) return DeleteMatchingFiles(ctx, folder, recurse, false, u"*.*");

  ScanRequest tree;
  tree.folder = folder;
  tree.kind = kScanFolders;
  tree.recurse = true;
  tree.includeRoot = true;
  tree.maximumFolders = kTreeMaximumFolders;
  std::vector<ustring> folders = ScanFolder(ctx, tree).paths;
  bool ok = true;
  // Children were listed after their parents.
  for (size_t i = folders.size(); i-- > 0;)
    if (folders[i] != folder) ok = EmptyAndRemove(ctx, folders[i], kTreeMaximumFilesPerFolder) && ok;
  // The root is skipped in the loop and removed last, with its own cap on files.
  return EmptyAndRemove(ctx, folder, kTreeMaximumRootFiles) && ok;
}

}  // namespace qel
