#pragma once
// The clean-up of the process's end, run by the entry (or the window-callback
// boundary) whenever Setup ends: Setup's temporary support files go, the
// files it holds are closed, the log is shown when asked, the private temp
// folder is removed.
#include "core/setup_context.h"

namespace qel {

void CleanUpAtEnd(SetupContext& ctx);

// Removes the private temp folder made for "<TEMPFOLDERDESIGNATED>" with its
// content (part of the clean-up; the packing command needs only this).
void RemovePrivateTempFolder(SetupContext& ctx);

}  // namespace qel
