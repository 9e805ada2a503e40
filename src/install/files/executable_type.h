#pragma once
// The processor an executable was built for.
#include "core/setup_context.h"

namespace qel {

// "AMD64", "x86", "IA64" or "Unknown" (also for anything unreadable).
ustring GetExeMachineType(SetupContext& ctx, const ustring& path);

}  // namespace qel
