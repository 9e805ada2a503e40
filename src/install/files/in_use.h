#pragma once
// Files in use when the installation replaces them: the new file is staged
// in a numbered folder of the run (QEL Setup Installer Platform, folder
// InUseProcessing, under the common application data folder) and Windows
// moves it over the old one at the next restart. System files and DLL/OCX
// files are listed in QELregisf.dat for the helper (a copy of the
// uninstaller, QELExtraProc.exe) that registers them after the restart,
// started by two logon tasks or a RunOnce value.
#include "core/setup_context.h"

namespace qel {

// A file that could not be removed for its replacement.
struct InUseFile {
  int number = 1;  // the run's in-use counter: 1 for the first file in use
  ustring source, target;
  bool systemOrDll = false;     // registered (and counted) after the restart
  bool is64Bit = false;
  bool noRegistration = false;  // its registration mark is "<NOREG>"
  // The uninstaller takes it (a system file or DLL/OCX with its marks, by
  // its shared count where it has one).
  bool listed = false;
};

enum class InUseOutcome {
  Staged,    // replaced at the next restart; a restart is required
  NotStaged, // the copy or Windows' registration failed: the file stays as it is
  NoFolder,  // no in-use folder could be made anywhere (error 250)
};

inline constexpr int32_t kErrNoInUseFolder = 250;

InUseOutcome InUseProcess(SetupContext& ctx, const InUseFile& file);

// After the run: when nothing waits for registration, the run's in-use
// folder (and the folders above it that the run made) go at the restart,
// once Windows has moved the staged files out of it.
void ScheduleInUseFolderRemoval(SetupContext& ctx);

// The helper's logon tasks, as task items (CR LF before each key line).
ustring InUseHelperTaskText(const SetupState& state, bool systemContext);

}  // namespace qel
