#pragma once
// Every way out of Setup goes through EndSetup. It never returns to its
// caller: it unwinds to the program's entry (or the window-callback
// boundary), which does the clean-up and ends the process with ExitCode.
#include <cstdint>

#include "core/setup_state.h"

namespace qel {

// Thrown by EndSetup; caught only where the process ends.
struct SetupEnded {
  int32_t exitCode;
};

[[noreturn]] inline void EndSetup(SetupState& state) { throw SetupEnded{state.ExitCode}; }

// Sets ExitCode and ends Setup.
[[noreturn]] inline void EndSetupWith(SetupState& state, int32_t exitCode) {
  state.ExitCode = exitCode;
  EndSetup(state);
}

// What the wizard's Cancel asks for while the installation runs
// (CancelRequested): thrown between two steps of the driver, or between two
// files, never in the middle of a change; the driver takes the run back.
struct InstallationCancelled {};

}  // namespace qel
