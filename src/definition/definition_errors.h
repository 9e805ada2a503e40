#pragma once
// Errors in the definition. The author of the setup must see them, so they
// are shown whatever the quiet mode, and Setup ends with exit code 2.
#include "control/setup_context.h"

namespace qel {

inline constexpr int32_t kDefinitionErrorExitCode = 2;
inline constexpr char16_t kMissingValuesMessage[] =
    u"Setup Error: The Setup definition file is missing some of the values it needs. Setup aborted.";

// In the notice dialog (the welcome fade stops first).
[[noreturn]] void DefinitionErrorNotice(SetupContext& ctx, const ustring& message);
// In a plain message box with the title "Error".
[[noreturn]] void DefinitionErrorBox(SetupContext& ctx, const ustring& message);

}  // namespace qel
