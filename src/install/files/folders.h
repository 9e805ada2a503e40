#pragma once
// Creating and removing folders.
#include <cstdint>

#include "control/setup_context.h"

namespace qel {

// Creates one folder. Throws FileError.
bool UniCreateFolder(SetupContext& ctx, const ustring& path);
// Creates the missing folders of `path` (with `firstMissingOnly` just the
// outermost missing one), giving each the attributes when asked; the created
// folders are left in CreatedFolders. False on any error.
bool CreateFolderPath(SetupContext& ctx, const ustring& path, bool setAttributes = false, uint32_t attributes = 0,
                      bool firstMissingOnly = false);
// Removes one empty folder. Throws FileError.
bool UniRemoveEmptyFolder(SetupContext& ctx, const ustring& path);

}  // namespace qel
