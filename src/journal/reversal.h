#pragma once
// Taking back a run that fails or is cancelled before its changes are
// committed. The installation driver alone calls it.
#include "core/setup_context.h"

namespace qel {

// Undoes the journal's changes, last first (journal/undo.h), removes
// Setup's staged support files and closes the journal: its file goes, or
// stays for the next Setup to finish when something could not be undone.
// The journal is empty afterwards. True when everything was undone.
bool ReverseInstallation(SetupContext& ctx);

}  // namespace qel
