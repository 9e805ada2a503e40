#pragma once
// Putting the saved files of an upgrade where they belong.
#include "core/setup_context.h"

namespace qel {

// Moves the files upgfilelist.dat in `stagingFolder` lists to their
// destinations (`reverse` false: after the new files were copied; each one
// is journaled before it goes and listed for the uninstaller) or back to
// their sources (`reverse` true). A failing file is logged and the rest go
// on. Saved files go only once they are in place; the list and the folder
// stay while the list names a file that could not be placed. True when
// every file was placed.
bool ApplyUpgradeFileList(SetupContext& ctx, const ustring& stagingFolder, bool reverse);

}  // namespace qel
