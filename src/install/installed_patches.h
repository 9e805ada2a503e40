#pragma once
// The list of patches and upgrades installed into a program folder,
// qelpatch.dat: one line "name/*\version" each, hidden and read-only between
// uses. Later patches and upgrades read it to know what is in place.
#include "core/setup_context.h"

namespace qel {

// Whether some line's text before "/*\" (trimmed, any case) is `name`
// (trimmed). False when the file does not exist or cannot be read.
bool IsPatchInstalled(SetupContext& ctx, const ustring& file, const ustring& name);

// Adds "name/*\version": a new file is written in `codePage`, an existing one
// is appended to in its own encoding. Errors are ignored.
void WriteInstalledPatch(SetupContext& ctx, const ustring& file, const ustring& name, const ustring& version,
                         int codePage);

}  // namespace qel
