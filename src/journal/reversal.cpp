#include "journal/reversal.h"

#include "companions/companions.h"
#include "core/log_writer.h"
#include "journal/journal_file.h"
#include "journal/undo.h"

namespace qel {

bool ReverseInstallation(SetupContext& ctx) {
  SetupState& s = ctx.state;
  if (s.Journal.Empty() && !s.Journal.OnDisk()) {
    CloseJournal(ctx);  // the installation is free for others again
    return true;
  }
  WriteLogLine(ctx, u" - Reversing the installation");
  UndoOutcome outcome = UndoChanges(ctx, s.Journal.Effective(), UndoPurpose::Reversal);
  // The restore point went with its record; the in-use folder with its own.
  s.RestorePointSequence = 0;
  s.InUseFolderNumber = 0;
  s.InUseRegistration = s.InUseHelperScheduled = false;
  if (!outcome.ok())
    WriteLogLine(ctx, u" - " + ToText(int(outcome.failures.size())) +
                          u" change(s) could not be undone; the next Setup tries again");
  CloseJournal(ctx, !outcome.ok());
  s.Journal.Clear();
  DeleteStagedCompanions(ctx);
  FlushLog(ctx);
  return outcome.ok();
}

}  // namespace qel
