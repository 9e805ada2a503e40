#pragma once
// Where the upgrade items' files are: the earlier program folder, the new
// one, and the user's VirtualStore.
#include "core/setup_context.h"

namespace qel {

// Makes every item's source absolute in the earlier program folder
// (FoundVersionFolder) and its destination in the new one (InstallFolder);
// a source Windows redirected into the logged-on user's VirtualStore is
// taken from there. Errors are ignored: an item that stays incomplete
// simply finds no file.
void CompleteUpgradePaths(SetupContext& ctx);

}  // namespace qel
