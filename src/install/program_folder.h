#pragma once
// The program folder as a place: which folders must never be one, and the
// permissions a folder Setup makes for a per-machine product gets.
#include <optional>

#include "core/setup_context.h"

namespace qel {

// Why `folder` cannot be a program folder: the Windows folder, a system
// folder, a drive's or share's root, or the root of Program Files (either
// view) would mix the product's files with Windows' own and the uninstall
// would act there. nullopt for any other folder.
std::optional<ustring> ForbiddenProgramFolderReason(SetupContext& ctx, const ustring& folder);

// A per-machine product's program folder that Setup made outside Program
// Files inherits the drive's permissions, where every user may write: any
// user could then swap the programs and the uninstall data administrators
// will run. The outermost folder Setup made gets Program Files' permissions.
// Returns the folder secured, or nullopt when nothing was to be done or it
// failed (`failed` says which).
std::optional<ustring> SecureProgramFolder(SetupContext& ctx, bool& failed);

}  // namespace qel
