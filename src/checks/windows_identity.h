#pragma once
// Which Windows this is, and whether the product may be installed on it.
#include "control/setup_context.h"

namespace qel {

// Fills the Windows fields of the state (version, service pack, name, bitness).
void IdentifyWindows(SetupContext& ctx);

// Windows newer than the newest version this runtime knows (11.9).
bool IsNewerThanSupported(const SetupState& state);

// NOINSTALLOS: codes (and an IA64 processor) that exclude this Windows.
bool IsExcludedWindows(SetupContext& ctx);

// Switches 64-bit file-system redirection off and on again; false when
// either switch fails.
bool FileSystemRedirectionWorks(SetupContext& ctx);

// Memory, CPU speed and count, display resolution and colour depth; ends
// Setup with 31 to 34 when one is not met (not in diagnostic runs).
void CheckHardwareRequirements(SetupContext& ctx);

}  // namespace qel
