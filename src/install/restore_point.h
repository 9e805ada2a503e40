#pragma once
// The System Restore point around an installation: begun before anything
// is installed, ended when the installation is complete, removed when the
// run is taken back. A point that cannot be made (a standard user, System
// Restore switched off) is logged and the installation goes on.
#include "core/setup_context.h"

namespace qel {

// Decides whether the run makes a restore point and records the decision in
// NoSystemRestore: NOSYSTEMRESTORE:, then "/SRN" (or the authoring tool's
// key) switches it off, "/SRY" (or the wizard's hidden key) on again;
// Windows before XP has no System Restore.
bool DecideRestorePoint(SetupState& state);

// Logs the decision and begins the point when the run makes one.
void CreateInstallRestorePoint(SetupContext& ctx);

// Ends the point begun (also when beginning it failed: the end is logged
// as failed then).
void FinishInstallRestorePoint(SetupContext& ctx);

// Removes the point of a run that is taken back.
void RemoveInstallRestorePoint(SetupContext& ctx);

}  // namespace qel
