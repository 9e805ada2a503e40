#pragma once
// Per-user work of an administrator installing for the logged-on standard
// user (per-user folders, HKEY_CURRENT_USER, shortcuts) runs under that
// user's token.
#include <functional>

#include "core/setup_context.h"

namespace qel {

// Switch to and from the logged-on user's token. Both end Setup when the
// switch fails (outside diagnostic runs).
void BeginImpersonation(SetupContext& ctx);
void EndImpersonation(SetupContext& ctx);

// Runs `work` under the logged-on user's identity when the run needs it,
// with the log lines that say so. The identity is Setup's own again when
// `work` throws.
void AsLoggedOnUser(SetupContext& ctx, const std::function<void()>& work);

}  // namespace qel
