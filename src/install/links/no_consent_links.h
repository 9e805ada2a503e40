#pragma once
// Links marked "<NOUAC>" start an elevated program without a consent
// prompt: a hidden task runs the program elevated, and the link starts the
// intermediary program (QELIntermediary.exe in the program folder), which
// runs that task. A link whose task could not be made stays as written.
#include "core/setup_context.h"

namespace qel {

// Writes the intermediary program into the program folder (journaled, so
// the uninstaller and a reversal remove it). True when it is there.
bool ExtractIntermediary(SetupContext& ctx);

// Before the task items are processed: one task item per distinct
// no-consent link (a task serves at most 51 identical links), in the
// administrator's context when LINKUACADMIN: is set for an install made
// for the logged-on user. Only as administrator, on Windows Vista or later
// with the Task Scheduler.
void PrepareNoConsentLinks(SetupContext& ctx);

// After them: the links of every task made now start the intermediary
// program with the task's name; the others stay as written.
void RetargetNoConsentLinks(SetupContext& ctx);

}  // namespace qel
