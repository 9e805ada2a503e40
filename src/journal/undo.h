#pragma once
// The one way a change of the journal is undone: used by the reversal of a
// run that fails or is cancelled, by the recovery of a run that died, and
// by the uninstaller. Each undo looks at the computer as it is and is safe
// to repeat: a file already gone, a backup already put back, a value
// already as it was are simply done.
#include <vector>

#include "core/journal.h"
#include "core/setup_context.h"

namespace qel {

enum class UndoPurpose {
  Reversal,  // the run itself takes its changes back (it still uses its own temp folder)
  Recovery,  // the next run takes back a run that died
};

struct UndoOutcome {
  int undone = 0;                 // changes undone (or found undone already)
  std::vector<ustring> failures;  // what could not be undone, and why
  bool ok() const { return failures.empty(); }
};

// Undoes `changes` (effective ones, in the order they were made) last first,
// going on past a failure: installed files go, replaced files get their
// originals back, created folders go when empty, registry changes are
// undone by their statements. A shared DLL whose count the run raised has it
// lowered again and goes (unregistered first) only when no other
// installation still counts it.
UndoOutcome UndoChanges(SetupContext& ctx, const std::vector<Change>& changes, UndoPurpose purpose);

}  // namespace qel
