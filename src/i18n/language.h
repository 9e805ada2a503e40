#pragma once
// The texts of the chosen language and the language file they come from.
#include "core/setup_context.h"

namespace qel {

// Text `number` of the chosen language (empty when the series lacks it).
const ustring& LangText(const SetupState& state, int number);

// Reads the built-in language file, chooses a language (empty name or "AUTO":
// from the system's default language) and loads its texts into the state.
void LoadLanguage(SetupContext& ctx, const ustring& name);

// Whether a font face can be used: 0 no (the system would substitute its
// default), 1 it exists under this name, 2 it exists under another form of
// its name (a localised or an English face name).
int FontAvailable(SetupContext& ctx, const ustring& face);

// Doubles every lone "&" so that a button shows it instead of taking it as
// a mnemonic marker.
ustring EscapeAmpersands(const ustring& text);

}  // namespace qel
