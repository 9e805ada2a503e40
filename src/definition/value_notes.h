#pragma once
// Values the parser reads other than written (ValueNote in the state
// record): Setup goes on with what it made of them, and the packing command
// tells the author.
#include "core/setup_state.h"

namespace qel {

// A number as written: blanks, an optional sign, digits with an optional
// decimal part, and nothing else.
bool IsNumberText(ustring_view value);

// Records the note at the line being parsed, once per line and key (both
// parse passes read the same lines); a later note of the same line and key
// replaces the earlier, as the later reading is what Setup goes on with.
void NoteValue(SetupState& s, ValueNote note);

// For a value read as a number (`kind` NotAFlag or NotANumber): a note when
// it is not a number as written, with what Setup read: a flag 1 or 0, a
// number rounded.
void NoteUnlessNumber(SetupState& s, ValueNote::Kind kind, ustring_view key, const ustring& value, double read);

}  // namespace qel
