#pragma once
// Installing the file lines of the INSTALL section: for every item, whether
// and how its file (or group of files) is written, with every change
// recorded in the installation journal. A fatal item error reverses the run
// and is refused (exit code 3).
#include <cstddef>
#include <vector>

#include "core/setup_context.h"

namespace qel {

// File installation gives this many progress steps in all.
inline constexpr int kFileInstallationSteps = 11;

// Which items give a progress step, and the steps left over (fewer items
// than steps) for the first multiple-file item to spread over its folders.
struct ProgressPlan {
  std::vector<bool> stepAtItem;
  int leftovers = 0;
};
ProgressPlan PlanProgress(size_t itemCount);

// The folders (0-based, in list order) of a multiple-file item that give one
// of `leftovers` steps.
std::vector<size_t> SpreadLeftovers(int leftovers, size_t folderCount);

// Whether files already in the install folder may be replaced (after a
// backup): always for a patch; with PROGRAMFOLDEROVERWRITE: when no other
// product's uninstall data lies there and the folder is the upgraded one or
// names the program.
bool IsOverwriteAllowed(SetupContext& ctx);

enum class FileInstallOutcome {
  Done,              // every item handled (or skipped in its error mode)
  OverwriteRefused,  // files of the install folder would have been replaced: the run is reversed
};

// Installs InstallItems. A fatal item error reverses the run and is refused
// with exit code 3.
FileInstallOutcome InstallFiles(SetupContext& ctx);

// The uninstaller could not be staged or installed: logged and refused with
// exit code 28 (the caller has undone what needs undoing).
// Ends Setup (28) because the uninstaller could not be written to `path`:
// names the file and the system's reason for `windowsError`.
[[noreturn]] void RefuseMissingUninstaller(SetupContext& ctx, const ustring& path, uint32_t windowsError);

// The refusal of an overwrite (exit code 35) as the caller presents it.
inline constexpr char16_t kOverwriteRefusedShort[] =
    u"One or more of the files that need to be installed already exist in the target folder.";

}  // namespace qel
