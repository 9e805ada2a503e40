#pragma once
// Taking back the runs that died: a journal file nobody holds open is the
// record of a Setup that was killed (power loss, a deployment tool's
// timeout, a crash) before its changes were committed or taken back. Setup
// reverses such journals at its start, before it changes anything itself.
#include <vector>

#include "core/setup_context.h"

namespace qel {

// A journal of a run that died, in one of the folders this process may look into.
struct UnfinishedJournal {
  ustring path;
  ustring product;  // as its first record names it
  ustring folder;   // the program folder its first record names
  bool committed = false;  // its changes stand; only the file is left
  std::vector<ustring> uninstallData;  // the uninstall data files its run wrote
  std::vector<ustring> upgradeFolders;  // the folders its run saved an upgrade's files in
};

// The journals nobody holds open (a running Setup's are left alone).
std::vector<UnfinishedJournal> FindUnfinishedJournals(SetupContext& ctx);

struct RecoveryReport {
  std::vector<ustring> lines;     // what was done, for the log
  std::vector<ustring> failures;  // what could not be undone
  bool ok() const { return failures.empty(); }
};

// Reverses each journal (journal/undo.h) and removes it; one that cannot be
// reversed completely stays for the next run to try again.
RecoveryReport RecoverUnfinishedRuns(SetupContext& ctx, const std::vector<UnfinishedJournal>& journals);

}  // namespace qel
