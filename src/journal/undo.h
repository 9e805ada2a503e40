#pragma once
// The one way a change of the journal is undone: used by the reversal of a
// run that fails or is cancelled, by the recovery of a run that died, and
// by the uninstaller (which turns the lines of its uninstall data into the
// same changes). Each undo looks at the computer as it is and is safe to
// repeat: a file already gone, a backup already put back, a value already
// as it was are simply done.
#include <functional>
#include <vector>

#include "core/journal.h"
#include "core/setup_context.h"

namespace qel {

enum class UndoPurpose {
  Reversal,   // the run itself takes its changes back (it still uses its own temp folder)
  Recovery,   // the next run takes back a run that died
  Uninstall,  // the uninstaller takes back what the uninstall data lists
};

// What became of one change.
struct ChangeUndo {
  enum class Result {
    Undone,     // the change was taken back now
    WasUndone,  // there was nothing left to take back (already gone, already put back)
    Kept,       // left on purpose: others still use it or added to it (`why`)
    Failed,     // could not be taken back (`why`)
  };
  Result result = Result::Undone;
  ustring why{};
};

// Told of every change as it is undone, last first.
using UndoObserver = std::function<void(const Change&, const ChangeUndo&)>;
// Told of every change right before its undo begins.
using BeforeUndo = std::function<void(const Change&)>;

struct UndoOutcome {
  int undone = 0;                 // changes undone (or found undone already, or kept on purpose)
  std::vector<ustring> failures;  // what could not be undone, and why
  bool ok() const { return failures.empty(); }
};

// Undoes `changes` (effective ones, in the order they were made) last first,
// going on past a failure: installed files go, replaced files get their
// originals back, created folders go when empty, registry changes are
// undone by their statements. A shared DLL whose count was raised has it
// lowered again and goes (unregistered first) only when no other
// installation still counts it. Without an observer a failure is logged as
// one of the reversal.
UndoOutcome UndoChanges(SetupContext& ctx, const std::vector<Change>& changes, UndoPurpose purpose,
                        const UndoObserver& observer = {}, const BeforeUndo& before = {});

// "remove C:\...\file", "put back ...": what undoing the change does, for messages.
ustring DescribeUndo(const SetupState& s, const Change& change);

}  // namespace qel
