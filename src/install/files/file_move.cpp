#include "install/files/file_move.h"

#include "install/files/file_errors.h"
#include "install/files/long_path.h"
#include "install/files/path_queries.h"
#include "install/files/privileges.h"

namespace qel {

namespace {

// SHFileOperationW flags: silent, no confirmations (also for new folders),
// no error UI, no copy of security attributes.
constexpr uint32_t kShellMoveFlags = 0x0E14;
constexpr char16_t kShellMethod[] = u"SHFileOperationW";
constexpr char16_t kMoveMethod[] = u"MoveFileExW";
constexpr char16_t kCopyDeleteMethod[] = u"CopyFileW/DeleteFileW";

ustring WithoutTrailingBackslashes(ustring path) {
  while (path.size() > 1 && path.back() == u'\\') path.pop_back();
  return path;
}

// Copies the file and deletes the source; the copy is taken back when the
// source stays. The Windows error of the failing step is kept.
bool CopyThenDelete(SetupContext& ctx, const ustring& source, const ustring& target, uint32_t& error) {
  if (!ctx.os.files.CopyNewFile(source, target)) {
    error = ctx.os.system.LastError();
    return false;
  }
  if (ctx.os.files.DeleteFile(source)) return true;
  error = ctx.os.system.LastError();
  if (!FileExistsU(ctx, source)) return true;
  ctx.os.files.DeleteFile(target);
  return false;
}

}  // namespace

MoveOutcome UniMoveFile(SetupContext& ctx, const ustring& source, const ustring& target, bool longPath,
                        bool resetPermissions, bool undo) {
  SetupState& s = ctx.state;
  ustring from = longPath ? AddLongPathPrefix(s, source, false, kLongPathFiles) : source;
  ustring to = longPath ? AddLongPathPrefix(s, target, true, kLongPathFiles) : target;
  MoveOutcome outcome{false, kMoveMethod, 0};
  if (!ctx.os.files.MoveFile(from, to)) {
    outcome.error = ctx.os.system.LastError();
    return outcome;
  }
  outcome.moved = true;
  if (!resetPermissions) return outcome;
  EnablePrivilege(ctx, true, u"SeRestorePrivilege");
  if (ctx.os.files.ResetPermissions(to)) return outcome;
  outcome.error = ctx.os.system.LastError();
  if (!undo) return outcome;
  ctx.os.files.MoveFile(to, from);
  outcome.moved = false;
  return outcome;
}

MoveOutcome NameU(SetupContext& ctx, const ustring& sourcePath, const ustring& targetPath, bool copyThenDelete) {
  SetupState& s = ctx.state;
  ustring source = WithoutTrailingBackslashes(sourcePath), target = WithoutTrailingBackslashes(targetPath);
  bool folder = FolderExistsU(ctx, source);
  if (!folder && !FileExistsU(ctx, source)) throw FileError(kErrFileNotFound);

  if (!s.LongPathMode || (source.size() < kLongPathFiles && target.size() < kLongPathFiles)) {
    // The shell replaces without asking, so an existing target is refused here.
    if (folder ? FolderExistsU(ctx, target) : FileExistsU(ctx, target)) throw FileError(kErrFileAlreadyExists);
    ustring from = RemoveLongPathPrefix(source), to = RemoveLongPathPrefix(target);
    bool aborted = false;
    uint32_t result = ctx.os.files.ShellMove(from, to, kShellMoveFlags, aborted);
    // The shell can report success for a move it did not make (Wine does
    // for a file held open elsewhere): the target must be there.
    bool arrived = folder ? FolderExistsU(ctx, to) : FileExistsU(ctx, to);
    if (result == 0 && !aborted && arrived) return {true, kShellMethod, 0};
    uint32_t copyError = 0;
    if (!folder && CopyThenDelete(ctx, from, to, copyError)) return {true, kCopyDeleteMethod, 0};
    if (result == 0) result = copyError;
    ThrowWindowsError(result, u"NameU function", u"SHFileOperationW move error ", ErrorGroups::ShellMove);
  }

  MoveOutcome outcome;
  if (folder || !copyThenDelete) outcome = UniMoveFile(ctx, source, target, true, true, true);
  if (!outcome.moved && !folder) {
    uint32_t error = 0;
    bool moved = CopyThenDelete(ctx, AddLongPathPrefix(s, source, false, kLongPathFiles),
                                AddLongPathPrefix(s, target, true, kLongPathFiles), error);
    outcome = {moved, kCopyDeleteMethod, error};
  }
  if (outcome.moved) return outcome;
  ThrowWindowsError(outcome.error, u"NameU function", outcome.method + u" move error ", ErrorGroups::Move);
}

}  // namespace qel
