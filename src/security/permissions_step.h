#pragma once
// The permissions step of the installation: the ACLITEM changes made
// through the ACL tool, each after the permissions it changes were saved
// (and journaled, so that a reversal, the next run's recovery and the
// uninstaller put them back exactly).
#include "core/setup_context.h"

namespace qel {

// Applies AclItems. The tool comes from the uninstaller (the found
// installation's in a patch run) into Setup's own temp folder.
void ApplyAclItems(SetupContext& ctx);

// Whether a line of the tool's output file says "access is denied" (any
// case). The file is deleted afterwards.
bool OutputSaysAccessDenied(SetupContext& ctx, const ustring& path);

// The uninstall data lines of the permission changes: "ACLCUSTOMLINE:" and
// the restore command for each change that stands, last first, then the
// commands handed to the uninstaller, first first.
std::vector<ustring> AclUninstallLines(const SetupState& s);

}  // namespace qel
