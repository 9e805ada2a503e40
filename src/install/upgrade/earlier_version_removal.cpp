/*
 * Carries out the upgrade's steps around the earlier version's removal.
 * PreinstallUpgradeProcessing takes over installed patch names and saves the files to keep into a
 * staging folder. Then, unless the earlier version is to stay, it parks that version, runs its
 * uninstaller and waits for it. Each failure puts the staged files back and ends Setup with its
 * own exit code. After a removal it tidies folders and may delete left-behind overwrite backups;
 * PostcopyUpgradeProcessing later brings the staged files to their new places and puts any
 * external upgrade program first in the run list.
 */
#include "install/upgrade/earlier_version_removal.h"

#include <optional>

#include "checks/existing_installations.h"
#include "common/paths.h"
#include "companions/companions.h"
#include "core/end_setup.h"
#include "core/log_writer.h"
#include "core/refusal.h"
#include "i18n/language.h"
#include "install/files/file_errors.h"
#include "install/files/folders.h"
#include "install/files/path_queries.h"
#include "install/installed_patches.h"
#include "install/registry/registry_statements.h"
#include "install/run_program.h"
#include "install/upgrade/earlier_version_parking.h"
#include "install/upgrade/qelun_method.h"
#include "install/upgrade/upgrade_placing.h"
#include "install/upgrade/upgrade_saving.h"

namespace qel {

namespace {

// Setup ends with 9 when the earlier version could not be saved, started or removed, and with 10
// when its uninstaller seemed to hang or left its data file.
constexpr int32_t kNotRemovedExitCode = 9, kUninstallerHungExitCode = 10;
// Extra seconds of waiting for each application the restart manager counted as affected.
constexpr int kSecondsPerListedApplication = 35;

// How the earlier version's removal ended.
enum class Removal { Removed, NotKept, NotRemoved, TimedOut, DataFileLeft };

// ---- Messages ---------------------------------------------------------------

// A message for the user: shown unless the run is silent.
void Tell(UiContext& ctx, const ustring& text) {
  SetupState& s = ctx.state;
  // The notice box takes its text from MessageText, so it is set first; in a silent run the text
  // is only stored.
  s.MessageText = text;
  if (!s.IsSilent()) ctx.ui.notice.MsgBoxCustom(s, NoticeButtons::Ok);
}

void TellSilently(UiContext& ctx, const ustring& shortText, const ustring& detail = u"") {
  // The counterpart of Tell: only a silent run writes the error, so calling both covers either
  // kind of run.
  if (ctx.state.IsSilent()) WriteSilentError(ctx, shortText, detail);
}

ustring IntermediateStateTail(const ustring& folder) {
  return u"There may still be data in an intermediate state located at: " + folder +
         u". Inside that folder are numbered files - consult the 'upgfilelist.dat' file (Open in Notepad) in the "
         u"folder to determine the original filename/location of the file(s) and manually restore to avoid losing "
         u"data!";
}

// ---- The files to keep -------------------------------------------------------

bool AnyItemInMode(const SetupState& s, int a, int b) {
  // Only items in mode 0 or 2 lead to a staging folder; when there are none, the log reports every
  // item as handled by qelun processing.
  for (const UpgradeItem& item : s.UpgradeItems)
    if (item.Mode == a || item.Mode == b) return true;
  return false;
}

// Upgrade names that the earlier version's patch list holds are taken over.
void TakeOverInstalledPatches(SetupContext& ctx) {
  SetupState& s = ctx.state;
  if (Trim(s.SetInstalledPatchIfExist).empty()) return;
  const ustring file = s.FoundVersionFolder + u"\\qelpatch.dat";
  for (const ustring& part : Split(s.SetInstalledPatchIfExist, u',')) {
    ustring name = Trim(part);
    // Names are comma-separated and trimmed. Each one the earlier qelpatch.dat lists as installed
    // is appended after a comma, so "A, B" with only B installed turns an empty SetInstalledPatch
    // into "B".
    if (name.empty() || !IsPatchInstalled(ctx, file, name)) continue;
    s.SetInstalledPatch += (s.SetInstalledPatch.empty() ? u"" : u",") + name;
  }
}

// Returns whether every file to keep is safe; false when one could not be
// saved or the folder for them could not be made.
bool SaveFilesToKeep(UiContext& ctx, bool& staged) {
  SetupState& s = ctx.state;
  // staged reports whether a staging folder was made, which tells the failure paths whether files
  // need putting back.
  staged = false;
  if (s.UpgradeItems.empty()) return true;
  // The files that stay in place are settled first: should the edit of the
  // earlier uninstall data fail, they are saved like the others.
  UpgradeTheFilesNoRemove(ctx);
  UpgradeOverwriteQELUNS(ctx);
  if (!AnyItemInMode(s, 0, 2)) {
    WriteLogLine(ctx, u" - All upgrade file items handled via qelun processing. No upgrade copying will occur.");
    return true;
  }
  WriteLogLine(ctx, u" - Now proceeding to prepare to move/copy files specified for upgrading to temporary location");
  std::optional<ustring> folder = MakeUpgradeStagingFolder(ctx);
  if (!folder) return false;
  staged = true;
  WriteLogLine(ctx, u" - Copy files listed in Upgrade section to the temporary location");
  return SaveUpgradeFiles(ctx, *folder);
}

// ---- The earlier uninstaller ---------------------------------------------------

// The earlier version's uninstaller with its own uninstall data file: built
// from the two paths Setup checked, not from the entry's text, so nothing
// else written into the entry is run.
RunRequest EarlierUninstallerRun(const SetupState& s, const ustring& switches) {
  RunRequest request;
  request.program = Quoted(s.FoundUninstallerPath);
  // The result is the quoted data file followed by the switches, e.g. "C:\App\QELun.dat" /AUTO
  // /NS.
  request.arguments = Quoted(s.FoundUninstallFilePath) + switches;
  request.wait = true;
  request.method = kStartShell;
  request.showState = kShowNormal;
  request.progressStep = true;
  // Elevation is asked for only when the entry was found under HKEY_LOCAL_MACHINE and the install
  // runs as a standard user.
  request.elevate = s.FoundRootKey == RootKey::LocalMachine && IsStandardUserInstall(s);
  return request;
}

bool UninstallerStillRunning(UiContext& ctx) { return ctx.os.processes.NamedMutexExists(kUninstallMutexName); }

// One second, then one-second intervals until the uninstaller lets go of
// its mutex or the limit is reached; the windows keep being served.
bool WaitForEarlierUninstaller(UiContext& ctx, int limitSeconds) {
  // The mutex is checked after each second except the one that reaches the limit. With a limit of
  // 60, that makes 59 checks and a timeout after about 61 seconds of pauses. A mutex already gone
  // returns true at the next check.
  ctx.os.system.Pause(1000);
  for (int waited = 0;; ) {
    ctx.os.dialogs.ProcessPendingMessages();
    ctx.os.system.Pause(1000);
    if (++waited >= limitSeconds) return false;
    if (!UninstallerStillRunning(ctx)) return true;
  }
}

Removal RemoveEarlierVersion(UiContext& ctx, int64_t dataFileBytes, std::vector<ustring>& overwriteBackups) {
  SetupState& s = ctx.state;
  ustring switches = u" /AUTO /NS";
  if (s.UpgradeLeaveOldRegistry) {
    WriteLogLine(ctx, u" - The OLD version WILL be removed but the UNINSTALLREGISTRY section of the old program will "
                      u"not be processed on removal");
    WriteLogLine(ctx, u" - Now getting the REGISTRY statements for the OLD version to be put in the "
                      u"UNINSTALLREGISTRY section of the NEW version instead");
    std::vector<ustring> old = GetOldRegistryStatements(ctx, s.FoundUninstallFilePath);
    // The old statements go ahead of the new version's own. The added /NR goes with the removal
    // that, as logged, leaves the old UNINSTALLREGISTRY section unprocessed.
    s.UninstallRegistryStatements.insert(s.UninstallRegistryStatements.begin(), old.begin(), old.end());
    switches += u" /NR";
  } else {
    WriteLogLine(ctx, u" - The OLD version WILL be removed AND the uninstallregistry section of the old program WILL "
                      u"be processed on removal");
  }
  // Parking comes after the registry statements are taken and before the uninstaller starts; if
  // parking fails, the uninstaller is not run.
  std::optional<KeptEarlierVersion> kept = ParkEarlierVersion(ctx);
  if (!kept) return Removal::NotKept;
  overwriteBackups = kept->overwriteBackupFolders;
  RunRequest request = EarlierUninstallerRun(s, switches);
  s.WaitProgressStep = 1;
  WriteLogLine(ctx, u" - Removing the OLD version: " + request.program + u" " + request.arguments);
  RunOutcome outcome = RunProgram(ctx, request);
  // An uninstaller that could not be started, or that exits with code 2, counts as not removed.
  if (!outcome.started || outcome.exitCode == 2) return Removal::NotRemoved;
  // The wait limit uses the data file's size measured before the run, because the removal is
  // judged by that file disappearing.
  int limit = EarlierUninstallWaitSeconds(dataFileBytes, s.RmAffectedCount);
  if (!WaitForEarlierUninstaller(ctx, limit)) return Removal::TimedOut;
  // Releasing the mutex is not enough: a data file still present makes the removal count as
  // unfinished.
  if (FileExistsU(ctx, s.FoundUninstallFilePath)) return Removal::DataFileLeft;
  WriteLogLine(ctx, u" - The OLD version was removed");
  return Removal::Removed;
}

// ---- When the earlier version stays ---------------------------------------------

// The saved files go back where they were. Setup ends afterwards.
void ReverseUpgrade(UiContext& ctx, bool timedOut) {
  SetupState& s = ctx.state;
  const ustring crash = timedOut ? u"crash (timeout)" : u"crash";
  Tell(ctx, LangText(s, 88));
  WriteLogLine(ctx, u" - Now attempting to put back the upgraded files from the temp folder back to the original "
                    u"locations.");
  const ustring folder = s.UpgradeStagingFolder;
  // With true, the staged files listed in the folder are put back in their original places, the
  // reverse of the postcopy call.
  if (ApplyUpgradeFileList(ctx, folder, true)) {
    const ustring line = u"Upgrade failed due to apparent uninstaller " + crash +
                         u", but attempted upgrade reversal completed successfully.";
    WriteLogLine(ctx, u" - " + line);
    Tell(ctx, u"The attempted upgrade reversal has completed successfully. When you click OK, Setup will end.");
    TellSilently(ctx, line);
    return;
  }
  const ustring line = u"Upgrade failed due to apparent uninstaller " + crash +
                       u", and attempted upgrade reversal also, at least partially, failed. " +
                       IntermediateStateTail(folder);
  WriteLogLine(ctx, u" - " + line);
  Tell(ctx, u"The attempted upgrade reversal was NOT successful or was only partially successful.  You may still "
            u"have data in an intermediate state located at: " +
                folder +
                u". Inside that folder are numbered files - consult the 'upgfilelist.dat' file (Open in Notepad) in "
                u"the folder to determine the original filename/location of the file(s) and manually restore to "
                u"avoid losing data! When you click OK, Setup will end.");
  TellSilently(ctx, line);
}

constexpr char16_t kUninstallFailed[] =
    u" - CRITICAL ERROR: The OLD version could NOT be removed - the uninstall either could not be started or it "
    u"failed!";
// The files to keep, or the earlier version itself, could not all be saved:
// the earlier version is not touched, so nothing of it can be lost.
constexpr char16_t kNotSaved[] =
    u" - CRITICAL ERROR: One or more files to keep could not be saved - the OLD version was NOT removed";

// Marked noreturn, so EndSetupWith does not come back here, and the switch cases that call this
// need no break.
[[noreturn]] void FailNotRemoved(UiContext& ctx, bool staged, const char16_t* logLine) {
  SetupState& s = ctx.state;
  WriteLogLine(ctx, logLine);
  Tell(ctx, LangText(s, 87));
  TellSilently(ctx, u"The OLD version of the program WAS FOUND, but could NOT be removed.", LangText(s, 87));
  if (staged) ReverseUpgrade(ctx, false);
  EndSetupWith(s, kNotRemovedExitCode);
}

ustring HungMessage(const SetupState& s, bool timedOut) {
  // Non-English runs get text 87 in both cases. The English texts tell a timeout apart from a data
  // file that is still there.
  if (!s.LanguageIsEnglish) return LangText(s, 87);
  const ustring advice =
      u"  The upgrade has failed.  After this install ends, you may wish to try disabling any security-related "
      u"software and trying again, or if that doesn't work, trying to remove the old version separately and then "
      u"re-running this setup program.";
  if (timedOut)
    return u"Error: The OLD version of the program WAS FOUND, but could NOT be removed because the old version's "
           u"uninstaller appears to have crashed." +
           advice;
  return u"Error: The OLD version of the program WAS FOUND, but could NOT be removed because the old version's "
         u"uninstaller may have crashed (uninstall data file still exists). The upgrade has failed. After this "
         u"install ends, you may wish to try disabling any security-related software and trying again, or if that "
         u"doesn't work, trying to remove the old version separately and then re-running this setup program.";
}

// The uninstaller did not finish in time, or left its data file. Unless a
// last look finds it done after all, the saved files go back and Setup ends.
void HandleHungUninstaller(UiContext& ctx, bool timedOut, bool staged) {
  SetupState& s = ctx.state;
  WriteLogLine(ctx, timedOut ? u" - CRITICAL ERROR: The OLD version could NOT be removed - the uninstall process "
                               u"seems to be taking a long time and the uninstaller may have experienced a crash."
                             : u" - CRITICAL ERROR: The OLD version could NOT be removed - the uninstall qelun "
                               u"information file still exists.");
  Tell(ctx, HungMessage(s, timedOut));
  // This check runs after the user dismisses the message, so an uninstaller that finished
  // meanwhile lets the install go on. Only a running uninstaller or a remaining data file ends
  // Setup with 10.
  if (UninstallerStillRunning(ctx) || FileExistsU(ctx, s.FoundUninstallFilePath)) {
    TellSilently(ctx, u"The OLD version of the program WAS FOUND, but could NOT be removed due to an apparrent "
                      u"uninstaller crash.");
    if (staged) ReverseUpgrade(ctx, timedOut);
    EndSetupWith(s, kUninstallerHungExitCode);
  }
  WriteLogLine(ctx, u" - Surprise: There was one last check done and it turns out the uninstaller did indeed finish "
                    u"in the time from the error message generation until now, so all seems to be fine after all... "
                    u"Continuing install.");
  Tell(ctx, u"After you clicked OK on the previous message, one last check was done, and it appeared that in the "
            u"time it took for you to read that message that the old version's uninstaller responded and completed "
            u"its tasks - therefore you can ignore these messages and the install will now continue when you click "
            u"OK.");
  WriteLogLine(ctx, u" - The OLD version was seemingly removed");
}

// ---- After the removal ----------------------------------------------------------

void TidyFolders(UiContext& ctx, bool removed) {
  SetupState& s = ctx.state;
  // The found version's folder is removed only after a removal, and only if the earlier install
  // made it. A FileError is swallowed.
  if (removed && s.FoundCreatedProgramFolder) {
    try {
      UniRemoveEmptyFolder(ctx, s.FoundVersionFolder);
    } catch (const FileError&) {
      // A folder that still holds something stays.
    }
  }
  if (!EqualsNoCase(RemoveTrailingBackslash(s.InstallFolder), RemoveTrailingBackslash(s.FoundVersionFolder))) return;
  WriteLogLine(ctx, u" - Since the 2 folders are the same, attempt re-creating the folder (just in case...)");
  // Made again for the new version: its own, should the install be reversed.
  (void)CreateRecordedFolderPath(ctx, s.InstallFolder);
}

// ---- After the copy ---------------------------------------------------------------

void PutExternalUpgradeProgramFirst(SetupContext& ctx) {
  SetupState& s = ctx.state;
  if (s.FoundUpgradeProgram.empty()) return;
  WriteLogLine(ctx, u" - An external upgrade program was specified for upgrading FROM the version found");
  WriteLogLine(ctx, u" - Adding external upgrade program to the beginning of the RUNPROGRAM list for execution at "
                    u"the end of installation");
  RunProgramItem item;
  // The command is the program, a space and the install folder, unquoted, e.g. C:\Up\conv.exe
  // C:\App. It is placed ahead of every item already listed.
  item.Command = s.FoundUpgradeProgram + u" " + s.InstallFolder;
  s.RunProgramItems.insert(s.RunProgramItems.begin(), item);
}

}  // namespace

// True when InstallType is Patch while the definition's own install type is not.
bool IsUpgradeRun(const SetupState& s) { return s.InstallType == u"Patch" && s.DefinedInstallType != u"Patch"; }

int EarlierUninstallWaitSeconds(int64_t bytes, int restartManagerApplications) {
  int base = 135;
  // The checks run in order, so small files fall through each lower threshold: 8000 bytes gives
  // 120, then 95, then 75; 200000 gives 230; 50000, and a size of -1, keep 135. Two listed
  // applications then add 70 seconds.
  if (bytes > -1) {
    if (bytes >= 70000) base = 155;
    if (bytes >= 100000) base = 180;
    if (bytes >= 150000) base = 230;
    if (bytes >= 300000) base = 320;
    if (bytes <= 35000) base = 120;
    if (bytes <= 15000) base = 95;
    if (bytes <= 10000) base = 75;
    if (bytes <= 7000) base = 60;
  }
  return base + kSecondsPerListedApplication * restartManagerApplications;
}

void PreinstallUpgradeProcessing(UiContext& ctx) {
  SetupState& s = ctx.state;
  WriteLogLine(ctx, u" - BEGIN Preinstall Upgrade Processing");
  TakeOverInstalledPatches(ctx);
  bool staged = false;
  // Nothing of the earlier version has been touched yet, so a failed save ends Setup with 9,
  // putting back whatever was staged.
  if (!SaveFilesToKeep(ctx, staged)) FailNotRemoved(ctx, staged, kNotSaved);
  const int64_t dataFileBytes = FileLenU(ctx, s.FoundUninstallFilePath);
  bool removed = false;
  std::vector<ustring> overwriteBackups;
  if (s.UpgradeLeaveOld) {
    WriteLogLine(ctx, u" - The OLD version will NOT be removed");
  } else {
    switch (RemoveEarlierVersion(ctx, dataFileBytes, overwriteBackups)) {
      case Removal::Removed: break;
      case Removal::NotKept: FailNotRemoved(ctx, staged, kNotSaved);
      case Removal::NotRemoved: FailNotRemoved(ctx, staged, kUninstallFailed);
      case Removal::TimedOut: HandleHungUninstaller(ctx, true, staged); break;
      case Removal::DataFileLeft: HandleHungUninstaller(ctx, false, staged); break;
    }
    // Also reached after HandleHungUninstaller returns, which it does only when its last check
    // found the uninstall done.
    removed = true;
  }
  TidyFolders(ctx, removed);
  // Both steps run only after a removal: created folders are taken over only when there were
  // upgrade items, and backups are removed only when UpgradeRemoveOfb is set.
  if (removed && !s.UpgradeItems.empty()) AdoptEarlierCreatedFolders(ctx);
  if (removed && s.UpgradeRemoveOfb) RemoveLeftBehindOverwriteBackups(ctx, overwriteBackups);
  WriteLogLine(ctx, u" - END Preinstall Upgrade Processing");
  WriteLogEmptyLine(ctx);
}

void PostcopyUpgradeProcessing(UiContext& ctx) {
  SetupState& s = ctx.state;
  WriteLogLine(ctx, u" - BEGIN Postcopy Upgrade Processing");
  if (!s.UpgradeItems.empty()) {
    TakeOverQelunLines(ctx);
    if (!s.UpgradeStagingFolder.empty()) {
      WriteLogLine(ctx, u" - Copy files listed in Upgrade section from temporary location to the NEW location");
      // With false, the staged files go to their places for the new version; this is skipped when
      // no staging folder name is held.
      ApplyUpgradeFileList(ctx, s.UpgradeStagingFolder, false);
    }
  }
  PutExternalUpgradeProgramFirst(ctx);
  WriteLogLine(ctx, u" - END Postcopy Upgrade Processing");
  WriteLogEmptyLine(ctx);
}

}  // namespace qel
