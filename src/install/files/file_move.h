#pragma once
// Moving and renaming files and folders.
#include "control/setup_context.h"

namespace qel {

// Moves or renames a file or folder. Short paths go through the shell (with a
// copy-then-delete fallback for files); long ones through MoveFileExW or,
// with `copyThenDelete` for a file, CopyFileW and DeleteFileW. Throws
// FileError; the method and Windows error stay in LastMoveMethod/LastMoveError.
bool NameU(SetupContext& ctx, const ustring& source, const ustring& target, bool copyThenDelete = false);

// MoveFileExW, also across volumes. With `resetPermissions` the target then
// takes the permissions its folder passes on; when that fails and `undo` is
// set, the file is moved back and the result is false.
bool UniMoveFile(SetupContext& ctx, const ustring& source, const ustring& target, bool longPath = true,
                 bool resetPermissions = false, bool undo = false);

}  // namespace qel
