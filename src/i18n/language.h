#pragma once
// The texts of the chosen language and the language file they come from.
#include "control/setup_context.h"

namespace qel {

// Text `number` of the chosen language (empty when the series lacks it).
const ustring& LangText(const SetupState& state, int number);

// Reads the built-in language file, chooses a language (empty name or "AUTO":
// from the system's default language) and loads its texts into the state.
void LoadLanguage(SetupContext& ctx, const ustring& name);

}  // namespace qel
