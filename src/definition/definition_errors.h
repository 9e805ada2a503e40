#pragma once
// Errors in the definition end Setup with exit code 2. The author must see
// them: interactive and passive runs show them; a silent run writes them to
// the silent error file and the log instead of waiting on a dialog.
#include "core/refusal.h"

namespace qel {

inline constexpr int32_t kDefinitionErrorExitCode = 2;
inline constexpr char16_t kMissingValuesMessage[] =
    u"Setup Error: The Setup definition file is missing some of the values it needs. Setup aborted.";

// Shown in the notice dialog.
[[noreturn]] inline void DefinitionErrorNotice(const ustring& message) {
  Refuse(message, u"", kDefinitionErrorExitCode);
}
// Shown in a plain message box with the title "Error".
[[noreturn]] inline void DefinitionErrorBox(const ustring& message) {
  Refuse(message, u"", kDefinitionErrorExitCode, RefusalWindow::ErrorBox);
}

}  // namespace qel
