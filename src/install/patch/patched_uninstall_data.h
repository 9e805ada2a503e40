#pragma once
// A patch is removed together with the version it patches: the patched
// version's uninstall data (QELun.dat) gets a run line that starts the
// uninstaller on the patch's own uninstall data first. The edit is
// journaled with the unedited file, and the installed-programs entry's
// checksum of that file follows the edit, so that the uninstaller still
// accepts it.
#include <vector>

#include "core/setup_context.h"

namespace qel {

// Both InstallType and DefinedInstallType are "Patch" (an upgrade has only
// the first).
bool IsPatchRun(const SetupState& state);

// The line the patched version's uninstall runs: the uninstaller (the
// patch's own when it has one, else the patched version's) on the patch's
// uninstall data, unattended. Both paths are quoted.
ustring PatchUninstallRunLine(const SetupState& state);

// `lines` with `runLine` right after the first "<RUNPROGRAMS>" line; without
// such a section, a new one (and an empty line) before the "*****END" line.
// Empty when the file has neither.
std::vector<ustring> WithPatchRunLine(const std::vector<ustring>& lines, const ustring& runLine);

// Edits the patched version's uninstall data (FoundUninstallFilePath) in its
// own encoding and attributes, journaled first, and gives its entry the new
// checksum. A file that is not the one Setup wrote (incomplete, or changed
// since its checksum was kept) is not edited. Any failure is refused with
// text 37 and exit code 11.
void ModifyPatchedUninstallInfo(SetupContext& ctx);

// A patch with an uninstaller uses the one of the version it patches: its
// file name is taken from the found installation's uninstaller path.
void TakePatchUninstallerName(SetupState& state);

// The patch's step after the uninstall file path is known: the edit above,
// within its log section. Patch runs only.
void ProcessPatch(SetupContext& ctx);

}  // namespace qel
