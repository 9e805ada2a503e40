/*
 * Decides whether a value is written as a plain number and records, in the state's ValueNotes
 * keyed by parsing line and key, what Setup made of a value that is not. NoteUnlessNumber tests
 * the text, turns the read value into text and passes the note to NoteValue, which stamps the
 * current line.
 */
#include "definition/value_notes.h"

#include <cmath>

namespace qel {

bool IsNumberText(ustring_view value) {
  ustring text = Trim(value);
  size_t i = (!text.empty() && (text[0] == u'-' || text[0] == u'+')) ? 1 : 0;
  size_t digits = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) ++digits;
  // Digits after the point count too, so ".5" and "5." pass, while "-" or "." alone fail with no
  // digits.
  if (i < text.size() && text[i] == u'.')
    for (++i; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) ++digits;
  return digits > 0 && i == text.size();
}

void NoteValue(SetupState& s, ValueNote note) {
  note.line = s.ParsingLine;
  s.ValueNotes.insert_or_assign({note.line, note.key}, std::move(note));
}

void NoteUnlessNumber(SetupState& s, ValueNote::Kind kind, ustring_view key, const ustring& value, double read) {
  if (IsNumberText(value)) return;
  // A flag is on or off (1 or 0); a number is rounded as Setup rounds it.
  long long taken = kind == ValueNote::Kind::NotAFlag ? (read != 0) : (long long)std::nearbyint(read);
  ustring takenAs = ToText(taken);
  NoteValue(s, {kind, 0, ustring(key), value, takenAs, u""});
}

}  // namespace qel
