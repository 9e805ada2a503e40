#pragma once
// The upgrade section's lines as items: "source<TO>destination", the source
// optionally a "*." pattern and/or followed by "<RECURSIVE>".
#include "core/setup_context.h"

namespace qel {

// Reads s.UpgradeFilesLines into s.UpgradeItems. A pattern line whose
// destination is the system folder ends Setup as a definition error.
void ParseUpgradeItems(SetupContext& ctx);

// "source<TO>destination" (with "<RECURSIVE>" after a tree's source), for the log.
ustring UpgradeItemText(const UpgradeItem& item);

}  // namespace qel
