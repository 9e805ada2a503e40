#pragma once
// Data left in an intermediate state by an upgrade that failed midway.
#include "core/setup_context.h"

namespace qel {

// TempFolder\QELUpgradeTemp, when it belongs to this product.
bool HasInterruptedUpgrade(SetupContext& ctx);
// Puts the staged files back where upgfilelist.dat says they came from.
bool RestoreInterruptedUpgrade(SetupContext& ctx);

}  // namespace qel
