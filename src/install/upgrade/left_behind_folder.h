#pragma once
// "QELUpgradeTemp" in the temp folder: where Setups before the journal
// saved an upgrade's files. Anyone who can write the temp folder can make
// one, so its list is never followed; the journal of a run that died puts
// its saved files back (journal/recovery.h).
#include <optional>

#include "core/setup_context.h"

namespace qel {

// The folder when it is there with a list naming this product; it is only
// reported in the startup notes, nothing in it is moved.
std::optional<ustring> ReportLeftBehindUpgradeFolder(SetupContext& ctx);

}  // namespace qel
