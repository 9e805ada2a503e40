#pragma once
// What every window does with the chosen language: its fonts on the
// controls, and Unicode texts set past any ANSI window procedure.
#include "platform/win32/windows_api.h"

#include "core/setup_state.h"
#include "ui/language_font.h"

namespace qel::win32 {

// Gives a control (or a whole window) the language's face and character
// set; pointSize 0 keeps the control's current size. Never fails: whatever
// cannot be set keeps its old value. Returns the font set, which the caller
// deletes once the control is gone (null when none could be made).
HFONT ApplyLanguageFont(HWND control, const SetupState& state, int pointSize, int weight = FW_NORMAL);
// The same with the language's fonts already chosen, for a window that
// keeps them to make its fonts again later (at another size).
HFONT ApplyLanguageFont(HWND control, const LanguageFontChoice& fonts, int pointSize, int weight = FW_NORMAL);

// Dots per inch of the display the window is on (GetDpiForWindow where
// Windows has it, else the screen's).
int WindowDpi(HWND window);

// Sets a window's or control's text as Unicode; push buttons get their lone
// ampersands doubled so that they show instead of marking a mnemonic.
void SetUnicodeCaption(HWND control, const ustring& text);
ustring GetUnicodeCaption(HWND control);

}  // namespace qel::win32
