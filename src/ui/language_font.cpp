/*
 * Picks the face, fallback face and character set for the language's font from the setup state.
 * Arial and charset 1 are the defaults, and the fallback never ends up equal to the face, ignoring
 * case.
 */
#include "ui/language_font.h"

#include "core/setup_state.h"

namespace qel {

LanguageFontChoice ChooseLanguageFont(const SetupState& state) {
  LanguageFontChoice c;
  c.face = state.LanguageFont.empty() ? u"ARIAL" : state.LanguageFont;
  c.fallback = state.LanguageFallbackFont;
  // A zero or negative charset falls back to 1.
  c.charset = state.LanguageCharset > 0 ? state.LanguageCharset : 1;
  c.useFallback = state.LanguageIsEnglish || Trim(state.LanguageFont).empty();
  if (EqualsNoCase(c.face, u"SEGOE UI")) {
    // Segoe UI is missing before Vista: Arial stands in, Tahoma behind it.
    c.face = u"ARIAL";
    if (c.fallback.empty() || EqualsNoCase(c.fallback, u"ARIAL")) c.fallback = u"TAHOMA";
  } else {
    // For example, face "Tahoma" with an empty fallback gets Arial, and face "Arial" with fallback
    // "arial" gets Tahoma on the next line.
    if (c.fallback.empty() || EqualsNoCase(c.fallback, c.face)) c.fallback = u"ARIAL";
    if (EqualsNoCase(c.face, u"ARIAL") && EqualsNoCase(c.fallback, u"ARIAL")) c.fallback = u"TAHOMA";
  }
  return c;
}

}  // namespace qel
