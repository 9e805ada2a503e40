#pragma once
// The registry view of the run: which half of the registry (32-bit or
// 64-bit) every registry call of the engine names.
#include "core/setup_state.h"

namespace qel {

void UseRegistryView32(SetupState& state);
void UseRegistryView64(SetupState& state);
// 64-bit view when a 64-bit product is installed on 64-bit Windows.
void UseInstallRegistryView(SetupState& state);
// As above, and only when the definition's own registry lines are meant for
// the 64-bit view too.
void UseStatementRegistryView(SetupState& state);
void UpdateScopeRootKey(SetupState& state);
RegistryView CurrentRegistryView(const SetupState& state);

}  // namespace qel
