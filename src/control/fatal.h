#pragma once
// The one pattern for fatal conditions: show the message (or, when silent,
// write it to the silent error file), set the exit code, end Setup.
#include "control/setup_context.h"

namespace qel {

// Writes TempFolder\qelreturnerror.dat for a launching program: the short
// text, the language name, an empty line and the detail. Errors are ignored.
void WriteSilentError(SetupContext& ctx, const ustring& shortText, const ustring& detail);

// Shows `message` in the notice dialog unless silent; when silent writes the
// silent error file with `shortText` and `message`. Then ends Setup.
[[noreturn]] void StopSetup(SetupContext& ctx, const ustring& message, const ustring& shortText, int32_t exitCode);

// For definition errors and other faults the author must see: the message
// is shown whatever the quiet mode.
[[noreturn]] void StopSetupAlwaysShown(SetupContext& ctx, const ustring& message, int32_t exitCode);

// Shows a notice with OK unless the run is silent.
void NoticeUnlessSilent(SetupContext& ctx, const ustring& message);

}  // namespace qel
