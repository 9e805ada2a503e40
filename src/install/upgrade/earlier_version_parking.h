#pragma once
// What the earlier version's uninstaller is about to take away, kept until
// the upgrade's changes stand: each file it lists is linked (or copied)
// into Setup's own folder, and the registry values its uninstall deletes or
// changes - its installed-programs entry among them - are recorded as the
// statements that set them again. All of it is journaled before the
// uninstaller starts, so a reversal, or the next run after Setup died, puts
// the earlier version back; once the run is committed the copies go with
// Setup's own folder.
#include <optional>
#include <vector>

#include "core/setup_context.h"

namespace qel {

struct KeptEarlierVersion {
  // The overwrite backup folders its uninstall (and its patches') should
  // empty and remove, as found before it ran.
  std::vector<ustring> overwriteBackupFolders;
};

// Nullopt when the earlier version cannot be kept (its uninstall data cannot
// be read, or a file could be neither linked nor copied): it must not be
// removed then.
std::optional<KeptEarlierVersion> ParkEarlierVersion(SetupContext& ctx);

// Deletes the overwrite backup folders the earlier uninstall left behind,
// each file kept first like the rest of the earlier version, so that a
// reversal brings them back.
void RemoveLeftBehindOverwriteBackups(SetupContext& ctx, const std::vector<ustring>& folders);

}  // namespace qel
