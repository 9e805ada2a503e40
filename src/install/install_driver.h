#pragma once
// The installation driver: turns a confirmed setup into an installed
// product by running its steps in a fixed order, each framed in the log.
#include <functional>
#include <vector>

#include "ui/ui_context.h"

namespace qel {

struct DriverStep {
  const char* name;
  // The step's log section (" - BEGIN " + section ... " - END " + section and
  // an empty line), or null when the step writes its own lines.
  const char16_t* section;
  // False ends the run early (the failure check after copying). Null: a
  // step that a later part of the engine fills in (it keeps its place, and
  // its progress step, in the order).
  bool (*run)(UiContext& ctx);
  // One progress step after the step.
  bool progressAfter = false;
};

// The steps in order. Steps that later parts of the engine add (links,
// registry, uninstall data, tasks, rights, run programs) take the place of
// their empty slot in this list.
const std::vector<DriverStep>& InstallationSteps();

// Runs the steps. Results: InstallSucceeded (false after a refused overwrite,
// which reversed the run and gave its exit code 35), ExitCode,
// RestartRequired. A fatal condition is refused and does not return.
void RunInstallation(UiContext& ctx);

// Throws InstallationCancelled when the user asked to cancel.
void StopIfCancelled(SetupState& state);

// The one owner of a run's changes. Claims the installation and begins the
// journal (another Setup changing the computer: a quiet run is refused with
// 1618, an interactive one asked Retry or Cancel), then runs `prepare` (the
// install folder) and the steps. Every way the run does not finish takes
// its changes back here: `prepare` or a step returning false (then false is
// returned), a refusal, a cancel (message 72, exit code 22), an unexpected
// error (refused with message 37 and `errorExitCode`: 28, or 23 for a patch).
bool RunJournaledInstallation(UiContext& ctx, const std::function<bool()>& prepare, int32_t errorExitCode = 28);

// Appends an item the driver installs besides the definition's own.
void AddInstallItem(SetupState& state, const ustring& source, const ustring& target);

}  // namespace qel
