#pragma once
// Moving or copying one kept file of an upgrade, with the log line that
// says which.
#include "core/setup_context.h"

namespace qel {

struct TransferOutcome {
  bool ok = false;
  bool copied = false;  // the source is still there
  int32_t error = 0;    // the file error of the failing attempt
  ustring description;
};

// Copies `from` to `to` with `copy`; otherwise moves it, copying when the
// move fails. Logs " - UpgradeMove: " / " - UpgradeCopy: " for each attempt.
TransferOutcome TransferKeptFile(SetupContext& ctx, const ustring& from, const ustring& to, bool copy);

}  // namespace qel
