#pragma once
// Who installs for whom: administrator or standard user, all users or the
// current user, an administrator acting for the logged-on standard user.
#include <functional>

#include "core/setup_context.h"

namespace qel {

bool IsAdminToken(SetupContext& ctx);
void GetProcessUserAccount(SetupContext& ctx);
bool GetLoggedOnUser(SetupContext& ctx);
int16_t GetLoggedOnUserPrivilege(SetupContext& ctx);
int16_t GetUacState(SetupContext& ctx);

// The install-mode decision of the initial load; ends Setup on refusal
// (exit codes 2, 30, 37) unless the run is diagnostic.
void DecideInstallMode(SetupContext& ctx);

// Puts back the mode settings the decision reached; the second parse of the
// definition reads them again.
void RestoreDecidedModeSettings(SetupState& state);

// Whether a current-user install can work; fills UserBaseFolder.
bool CanInstallAsNonAdmin(SetupContext& ctx);

// Base folder, shortcut scope and the write test, after the second parse.
void DecideBaseFolder(SetupContext& ctx);

}  // namespace qel
