#pragma once
// The font every window gives its controls for the chosen language: face,
// fallback face and character set.
#include "common/text.h"

namespace qel {

struct SetupState;

struct LanguageFontChoice {
  ustring face, fallback;
  int charset = 1;
  // Whether a face the system replaced is retried with the fallback; only
  // English and a language without a font of its own do that, any other
  // language keeps what the system gives for its font name.
  bool useFallback = false;
};

LanguageFontChoice ChooseLanguageFont(const SetupState& state);

}  // namespace qel
