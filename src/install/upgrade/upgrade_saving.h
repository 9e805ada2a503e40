#pragma once
// Saving the upgrade items' files before the earlier version is removed.
#include <optional>

#include "core/setup_context.h"

namespace qel {

// Makes the folder the files are saved in: Setup's own in the temp folder
// under a random name (an elevated run keeps it to the administrators), so
// that nobody can prepare a list there for Setup to follow. It is
// journaled, and kept in s.UpgradeStagingFolder. nullopt when it cannot be made.
std::optional<ustring> MakeUpgradeStagingFolder(SetupContext& ctx);

// Saves every existing file of the items (not those left in place by the
// earlier uninstall data, modes 1 and 3) as "1.dat", "2.dat", ... in
// `stagingFolder`: moved, or copied with UPGRADELEAVEOLD: or
// UPGRADEFORCECOPY: (and when the move fails). Each file is journaled
// before it goes, and listed in upgfilelist.dat after. Errors are logged;
// false when a file that exists could not be saved (the earlier version must
// not be removed then: its uninstaller could take the file with it).
bool SaveUpgradeFiles(SetupContext& ctx, const ustring& stagingFolder);

}  // namespace qel
