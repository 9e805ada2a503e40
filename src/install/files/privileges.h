#pragma once
// Privileges of the process token.
#include "core/setup_context.h"

namespace qel {

// Sets or clears SE_PRIVILEGE_ENABLED of a privilege ("SeRestorePrivilege", ...).
bool EnablePrivilege(SetupContext& ctx, bool enable, const ustring& name);

}  // namespace qel
