#pragma once
// Moving and renaming files and folders.
#include "core/setup_context.h"

namespace qel {

// How a move went: the method it took last ("SHFileOperationW",
// "MoveFileExW" or "CopyFileW/DeleteFileW") and the Windows error of its
// failing step (0 when none failed).
struct MoveOutcome {
  bool moved = false;
  ustring method;
  uint32_t error = 0;
};

// Moves or renames a file or folder. Short paths go through the shell (with a
// copy-then-delete fallback for files); long ones through MoveFileExW or,
// with `copyThenDelete` for a file, CopyFileW and DeleteFileW. A failure
// throws FileError (an unmapped Windows error as a primitive failure whose
// description names the method and the error); otherwise the file was moved
// and the outcome says how.
MoveOutcome NameU(SetupContext& ctx, const ustring& source, const ustring& target, bool copyThenDelete = false);

// MoveFileExW, also across volumes. With `resetPermissions` the target then
// takes the permissions its folder passes on; when that fails, the error is
// reported and with `undo` the file is moved back (not moved). Never throws.
MoveOutcome UniMoveFile(SetupContext& ctx, const ustring& source, const ustring& target, bool longPath = true,
                        bool resetPermissions = false, bool undo = false);

}  // namespace qel
