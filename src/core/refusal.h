#pragma once
// A refusal: Setup cannot go on and says why. Parsers, checks and decisions
// do not show windows or end the process themselves; they throw the refusal
// and one presenter (ui/refusal_presenter.h) shows it as the run mode asks,
// writes the silent error file and ends Setup with its exit code.
#include <cstdint>

#include "common/text.h"

namespace qel {

struct SetupContext;

// How the message is shown outside silent runs.
enum class RefusalWindow {
  Notice,    // Setup's notice dialog
  ErrorBox,  // a plain message box with the title "Error"
};

struct Refusal {
  ustring message;    // what the user reads
  ustring shortText;  // first line of the silent error file
  ustring detail;     // last line of the silent error file
  int32_t exitCode = 0;
  RefusalWindow window = RefusalWindow::Notice;
  // A second plain "Error" box shown after the message (interactive and
  // passive runs only).
  ustring followUpBox;
};

// A refusal whose silent error file holds `shortText` and the message as the
// detail; without a short text the message itself stands first and the
// detail stays empty.
Refusal MakeRefusal(ustring message, ustring shortText, int32_t exitCode,
                    RefusalWindow window = RefusalWindow::Notice);

// Thrown by Refuse; caught where a window can be shown (the startup steps,
// the front ends, the packing command).
struct SetupRefused {
  Refusal refusal;
};

[[noreturn]] void Refuse(Refusal refusal);
[[noreturn]] void Refuse(ustring message, ustring shortText, int32_t exitCode,
                         RefusalWindow window = RefusalWindow::Notice);

// Writes TempFolder\qelreturnerror.dat for a launching program: the short
// text, the language name, an empty line and the detail. Errors are ignored.
void WriteSilentError(SetupContext& ctx, const ustring& shortText, const ustring& detail);

}  // namespace qel
