#pragma once
// The programs Setup carries or finds and starts: where each is placed,
// what it is called and which command lines it gets.
#include <optional>

#include "core/setup_context.h"

namespace qel {

// Resource ids of the carried companion programs.
inline constexpr int kUninstallerResourceId = 5;
inline constexpr int kIntermediaryResourceId = 12;
inline constexpr int kAnimationSupportResourceId = 15;
inline constexpr int kInternetUpdaterResourceId = 16;
// The ACL tool, carried by the uninstaller.
inline constexpr int kAclToolResourceId = 30;
inline constexpr int kRcData = 10;
inline constexpr char16_t kIntermediaryResourceType[] = u"INTERMEDIARY";
// Held by the uninstaller while it works.
inline constexpr char16_t kUninstallMutexName[] = u"QELUNINSTALL";

// A file beside Setup that may stand in for what Setup carries (a test copy
// of a companion program): used only by a Setup that carries no definition,
// i.e. an author trying an unpacked Setup. A packed Setup notes it as
// ignored (StartupNotes, and the log when it is open).
std::optional<ustring> TrustedSideFile(SetupContext& ctx, const ustring& name);
void NoteIgnoredSideFile(SetupContext& ctx, const ustring& name);
ustring IgnoredSideFileLine(const ustring& name);

// The program name without blanks, periods, brackets, the marks
// ! @ # $ % ^ & * ; : , ? / \ ' + ~ ` " and |, and control characters: a
// name fit for file names.
ustring MakeCompactName(const ustring& programName);
ustring UninstallerFileName(const ustring& compactName);

// Writes the uninstaller as S-<file name> into Setup's own temp folder (a
// QELUninstaller.exe beside an unpacked Setup wins over the carried copy).
// Returns the path written, or empty when any part failed.
ustring StageUninstaller(SetupContext& ctx, const ustring& fileName);

// Command lines Setup passes to the uninstaller.
ustring UninstallAfterCancelCommand(const ustring& uninstallerPath, const ustring& definitionPath);
ustring UninstallEarlierVersionCommand(const ustring& uninstallCommand, bool keepOldRegistry);
// The uninstaller writes the ACL tool into `folder` (Setup's own).
ustring GetAclToolCommand(const ustring& uninstallerPath, const ustring& folder);
ustring ProcessRegistrationCommand(const ustring& extraProcPath, const ustring& folder);

// The intermediary program, written into the program folder.
bool PlaceIntermediary(SetupContext& ctx, const ustring& programFolder);

// The internet update module, placed at start as QELIU.exe in Setup's own
// temp folder; UpdateModulePath names it once written (errors are ignored).
void PlaceInternetUpdater(SetupContext& ctx);
// Whether it is installed into the program folder.
bool ShouldInstallInternetUpdater(const SetupState& state);
ustring DownloaderArguments(const ustring& address, const ustring& item);

// Prepares and runs the animation helper; sets AnimationUnavailable when the
// animation cannot be shown.
void PrepareAnimation(SetupContext& ctx);

// Deletes the companion programs staged for this run and what they left in
// the temp folders (their own temp folder goes as a whole at the end).
void DeleteStagedCompanions(SetupContext& ctx);

// Files a launching program reads: the program to open at the end, for
// "/IBS" QELIUBSreturn.dat, else for "/BS" QELBSreturn.dat.
ustring LauncherReturnFile(const SetupState& state);
void WriteLauncherReturnFile(SetupContext& ctx, const ustring& command);

}  // namespace qel
