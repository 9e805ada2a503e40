#pragma once
// The sections of the definition and the settings they hold.
#include "control/setup_context.h"

namespace qel {

// Finds the section markers; ends Setup (exit 2) when PROGRAMINFO or
// INSTALL is missing.
void LocateSections(SetupContext& ctx);

// One parse pass of the settings (1 = first, 2 = second, which also reads
// the item sections). Definition errors end Setup with exit code 2.
void ParseSettings(SetupContext& ctx, int pass);

}  // namespace qel
