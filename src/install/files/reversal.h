#pragma once
// Undoing a run that fails or is cancelled before its uninstall data exists.
#include "core/setup_context.h"

namespace qel {

// Walks the installation journal backwards: installed files go, replaced
// files get their originals back, created folders go when empty. A shared
// DLL whose count the run raised has it lowered again and goes (unregistered
// first) only when no other installation still counts it. Every step goes on
// past a failure of its own. Setup's temporary support files go too. The
// journal is empty afterwards.
void ReverseInstallation(SetupContext& ctx);

}  // namespace qel
