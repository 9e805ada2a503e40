#pragma once
// The intermediary program (QELIntermediary.exe in the program folder):
// what a no-consent link starts. It runs the link's hidden task, which
// starts the program elevated; the task itself starts it again with "/FTS:".
//   /FTS:"program" arguments       start the program (as the task does)
//   /R:task,\folder /A:program arguments
//                                  run the task; the program unelevated when
//                                  the task cannot run
//   /U:task,\folder /Z:n           run the uninstall task
#include "core/setup_context.h"

namespace qel {

inline constexpr int kIntermediaryDone = 0;         // started, or the task runs
inline constexpr int kIntermediaryUsage = 1;        // a command line it does not know
inline constexpr int kIntermediaryNotStarted = 2;   // the program could not be started
inline constexpr int kIntermediaryUnelevated = 3;   // the task could not run: the program runs without it
inline constexpr int kIntermediaryTaskFailed = 4;   // the task could not run, nor the program

struct IntermediaryCommand {
  enum class Kind { StartProgram, RunTask, RunUninstallTask, Unknown };
  Kind kind = Kind::Unknown;
  ustring program, arguments;  // /FTS:, and /A: for a task that cannot run
  ustring taskName, taskFolder;
  int fileNumber = -1;  // /Z:
};

// The whole command line, the program's own path first.
IntermediaryCommand ParseIntermediaryCommand(const ustring& commandLine);

// Never passes anything of its command line to the task: the task starts
// only what it was made to start.
int RunIntermediary(SetupContext& ctx, const IntermediaryCommand& command);

}  // namespace qel
