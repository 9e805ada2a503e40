#pragma once
// The uninstaller as QELExtraProc.exe, started at the first logon after a
// restart with "/PROCREG:" and its in-use folder: Windows has just moved
// the new system files and DLL/OCX files over the ones that were in use;
// it counts and registers those that QELregisf.dat lists, as an
// installation does for a DLL it copies, and then removes the in-use folder
// and whatever starts it (the two logon tasks, the RunOnce value).
//
// Two logon tasks start it (the administrator's at once, SYSTEM's 20
// seconds later), and a task restarts it after a failure: every run but the
// one that does the work must change nothing. A run holds a mutex named
// after its folder while it works, so a second run at the same time ends at
// once; the list names only the files still to do (each is taken out once
// counted), so a run after a cut-off one counts only what was left, and a
// run after a finished one finds no list and ends.
#include <optional>
#include <vector>

#include "core/setup_context.h"

namespace qel {

struct UninstallOptions;

// Exit codes: done, or nothing left to do.
inline constexpr int kInUseRegistrationDone = 0;
// Some counts could not be written: the list keeps those files, and the
// folder, tasks and RunOnce value stay for the next run to finish.
inline constexpr int kInUseRegistrationIncomplete = 2;
// The folder is missing from the command line or is no in-use folder, or
// its list is not one Setup writes: nothing was touched.
inline constexpr int kInUseFolderRefused = 3;

// One file of the list: where Windows put it, the registry view of its
// count, whether it is registered.
struct ListedInUseFile {
  ustring line;  // as listed
  ustring path;
  bool is64Bit = false, register_ = true;
};

struct RegistrationList {
  ustring baseFolder, compactName;  // lines 1 and 2
  std::vector<ListedInUseFile> files;
};

// The list's lines; nullopt when they cannot be Setup's (no program name
// on line 2, or one that is not a compact name).
std::optional<RegistrationList> ParseRegistrationList(const std::vector<ustring>& lines);

// The canonical form of `folder` when it is an in-use run folder:
// "<base>\QEL Setup Installer Platform\InUseProcessing\<number>". The path
// comes from a command line and the folder's files are deleted: anything
// else is refused, with the reason in `why`.
std::optional<ustring> InUseRunFolder(const ustring& folder, ustring& why);

// The mutex a run holds while it works on `folder` (canonical), one for
// every session.
ustring InUseRegistrationMutexName(SetupContext& ctx, const ustring& folder);

// The whole "/PROCREG:" run; returns its exit code. Nothing is ever shown:
// it runs unattended at logon, and its log is "QELExtraProc Log-<name>.txt"
// in the temp folder.
int ProcessInUseRegistration(SetupContext& ctx, const UninstallOptions& options);

}  // namespace qel
