#pragma once
// Deleting files (one, or by wildcard) and whole folder trees.
#include "core/setup_context.h"

namespace qel {

// Deletes one file, or with "*." in the last component every matching file
// of that folder. Throws FileError: 53 for a folder that cannot be listed or
// a path that is a folder, else the Windows error mapped.
bool UniRemoveFile(SetupContext& ctx, const ustring& path);

// Deletes the matching files of `folder` (and below it with `recurse`) whose
// lower-case name does not contain `exclusion`. Unless `filesOnly`, folders
// left without subfolders are removed too, the folder itself included. True
// when every deletion succeeded (and, removing a whole tree, the folder is
// gone).
bool DeleteMatchingFiles(SetupContext& ctx, const ustring& folder, bool recurse, bool filesOnly,
                         const ustring& pattern, const ustring& exclusion = u"");

// Deletes everything below `folder` and the folder itself. With `recurse`
// and without `walker`: from a scan of the tree, children before parents;
// otherwise through DeleteMatchingFiles.
bool RemoveFolderTree(SetupContext& ctx, const ustring& folder, bool recurse = true, bool walker = false);

}  // namespace qel
