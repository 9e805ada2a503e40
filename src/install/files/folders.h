#pragma once
// Creating and removing folders.
#include <cstdint>
#include <vector>

#include "core/setup_context.h"

namespace qel {

// Creates one folder. Throws FileError.
bool UniCreateFolder(SetupContext& ctx, const ustring& path);
// What CreateFolderPath did: whether it succeeded, and the folders it made,
// outermost first. A failure can come after some levels were made; they are
// listed all the same. Recording them (the journal, for the reversal and
// the uninstaller) is the caller's decision: a probe that removes its folder
// again records nothing.
struct FolderPathOutcome {
  bool ok = false;
  std::vector<ustring> created;
};

// Creates the missing folders of `path` (with `firstMissingOnly` just the
// outermost missing one), giving each the attributes when asked. Fails on
// any error and for more than 75 levels.
[[nodiscard]] FolderPathOutcome CreateFolderPath(SetupContext& ctx, const ustring& path, bool setAttributes = false,
                                                 uint32_t attributes = 0, bool firstMissingOnly = false);
// The same, each folder journaled as the run's before it is made (the run's
// changes are taken back on failure, and after a crash by the next run).
[[nodiscard]] FolderPathOutcome CreateRecordedFolderPath(SetupContext& ctx, const ustring& path,
                                                         bool setAttributes = false, uint32_t attributes = 0);
// The folders of `path` that do not exist yet, outermost first (none for
// more than 75 levels).
std::vector<ustring> MissingFolderLevels(SetupContext& ctx, const ustring& path);
// Removes one empty folder. Throws FileError.
bool UniRemoveEmptyFolder(SetupContext& ctx, const ustring& path);

}  // namespace qel
