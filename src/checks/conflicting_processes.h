#pragma once
// Running programs that stand in the installation's way: programs whose
// executable is about to be replaced, programs running from the install
// folder or from the earlier version's folder, the program the definition
// names, and what the Restart Manager finds using the files to install. The
// user is asked before any of them is closed; passive and silent runs
// follow the definition's close mode.
#include <cstdint>
#include <vector>

#include "ui/ui_context.h"

namespace qel {

inline constexpr int32_t kConflictingProgramsExitCode = 7;

// A process the check wants to close: its id and the image it was listed with.
struct ConflictingProcess {
  uint32_t id = 0;
  ustring image;
};

// Setup's own executable names: never taken for a conflicting program by
// their name alone.
bool IsSetupProgramName(const ustring& upperName);

// The processes of `running` that match `path`. Exact: the image equals the
// path ignoring case, or, where the listing gives bare names (64-bit Windows
// XP and Server 2003), the image equals the path's file name and is not one
// of Setup's own names. Folder: the image lies in or below the folder.
enum class MatchKind { Exact, InFolder };
std::vector<size_t> MatchingProcesses(const std::vector<RunningProcess>& running, const ustring& path,
                                      MatchKind kind, bool namesOnlyListing);

// What the close mode decides for the files to install: whether the Restart
// Manager is used at all (modes 1 and 2 on Windows Vista and later), and
// whether a file is handed to it (mode 2 leaves programs to Setup's own
// matching; the update module is never handed over).
bool UsesRestartManager(int closeMode, int osMajor);
bool RegistersWithRestartManager(int closeMode, const ustring& path);

// How the check went on: false when Setup must end with exit code 7 (the
// message was shown or written to the silent error file; the caller closes
// the log and ends Setup).
bool CheckConflictingProcesses(UiContext& ctx);

}  // namespace qel
