#pragma once
// Folders Setup makes for itself in shared places (the temp folder, which
// other accounts can write to). Each is new, under a name nobody can guess in
// advance, so nothing prepared there by someone else is ever taken or run.
#include <optional>

#include "core/setup_context.h"

namespace qel {

// 16 random hexadecimal digits: a name nobody can guess in advance.
ustring RandomHexName();

// Makes `parent\<prefix><16 random hex digits>`; an elevated run keeps it to
// this account, Administrators and SYSTEM. nullopt when no folder could be made.
std::optional<ustring> CreateOwnFolderIn(SetupContext& ctx, const ustring& parent, const ustring& prefix);

// Setup's own working folder in the temp folder ("QELTF1-..."), made on first
// use and removed with its content when Setup ends: the staged companion
// programs and "<TEMPFOLDERDESIGNATED>" live here. nullopt when it cannot be made.
std::optional<ustring> OwnTempFolder(SetupContext& ctx);

}  // namespace qel
