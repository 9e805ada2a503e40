#pragma once
// The folders of this computer that the definition's path keywords name.
#include "control/setup_context.h"

namespace qel {

// Temp, Windows, system and common folders; `userProfile` asks for the
// profile folders of the account Setup runs as.
void ResolveSystemFolders(SetupContext& ctx, bool userProfile);

// Program Files and Common Files as a product of this bitness sees them.
void ResolveProgramFilesFolders(SetupContext& ctx);

// Replaces the angle-bracket path keywords in the definition lines.
void correctfolders(SetupContext& ctx);

}  // namespace qel
