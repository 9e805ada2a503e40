#pragma once
// An upgrade's two sections around the file copy: before it, the files to
// keep are saved and the earlier version is removed by its own uninstaller;
// after it, the saved files go to their new places.
#include <cstdint>

#include "ui/ui_context.h"

namespace qel {

// An install whose definition is not a patch that found an earlier version.
bool IsUpgradeRun(const SetupState& state);

// Seconds to wait for the earlier version's uninstaller, by the size of its
// uninstall data file (-1: unknown) and the applications the Restart
// Manager listed (each adds 35).
int EarlierUninstallWaitSeconds(int64_t uninstallFileBytes, int restartManagerApplications);

// Saves the files to keep and removes the earlier version (unless the
// definition leaves it). When it cannot be removed, the saved files go back
// and Setup ends with exit code 9 (not removed) or 10 (its uninstaller did
// not finish).
void PreinstallUpgradeProcessing(UiContext& ctx);

// Puts the saved files in their new places, listed for this install's
// uninstaller, and puts an external upgrade program first among the
// programs to run.
void PostcopyUpgradeProcessing(UiContext& ctx);

}  // namespace qel
