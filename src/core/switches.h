#pragma once
// The switches of Setup's command line, found as substrings of the
// upper-cased argument text.
#include "common/text.h"
#include "core/setup_state.h"

namespace qel {

// True when `switchText` (upper case, e.g. u"/SILENT") occurs in the
// upper-cased command line.
bool HasSwitch(const SetupState& state, ustring_view switchText);

// "/DIAG" counts only when it is the whole argument text.
bool IsDiagnosticRun(const SetupState& state);

// The run mode the switches ask for: silent switches win over "/PASSIVE".
QuietMode QuietModeFromSwitches(const ustring& commandLine);

}  // namespace qel
