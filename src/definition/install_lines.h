#pragma once
// The file lines of the INSTALL section: "source <TO> target [tags]", with
// the ERRORGENERATE: and OVERWRITE: lines that set the modes of the items
// after them.
#include "core/setup_context.h"

namespace qel {

// Parses the lines strictly between the INSTALL markers on lines `startLine`
// and `endLine` (1-based: line n is DefinitionLines[n - 1]) into
// InstallItems and UninstallerItemIndex. A definition error (a wildcard line
// into the system folder, no item at all) ends Setup with exit code 2, its
// message shown even when silent.
void ParseInstallSection(SetupContext& ctx, int startLine, int endLine);

}  // namespace qel
