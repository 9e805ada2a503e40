#pragma once
// The sections of the definition and the settings they hold.
#include "core/setup_context.h"

namespace qel {

// Finds the start and end line of every section (the last marker of each
// kind counts); ends Setup (exit 2) when PROGRAMINFO or INSTALL is missing.
void LocateSections(SetupContext& ctx);

// The two parse passes: the first at startup, the second once folders, path
// keywords and earlier installations are known (it also reads the item
// sections).
inline constexpr int kFirstPass = 1, kSecondPass = 2;

// One parse pass of the settings. Definition errors are refused (exit code 2).
void ParseSettings(SetupContext& ctx, int pass);

// The item sections, in their fixed order, each handed to its parser, and
// the DISCLAIMER, PUBLISHERINFO and DISTRIBUTION texts.
void ParseItemSections(SetupContext& ctx);

}  // namespace qel
