/*
 * Turns a confirmed setup into an installation by running a fixed table of steps. Each step gets
 * the UiContext and returns whether the run goes on. RunInstallation walks the table: before each
 * step it flushes the journal and checks for a cancel while one is allowed. It frames steps that
 * have a section in BEGIN/END log lines, shows the notices steps queued, and gives progress steps.
 * RunJournaledInstallation claims the installation, runs preparation and steps, and takes the
 * changes back on every outcome except success. Steps share everything through SetupState. Their
 * order matters: redirection is switched off and on in pairs, the uninstaller is staged before the
 * copy, and the uninstall data file is written before its entry and before the commit.
 */
#include "install/install_driver.h"

#include <exception>

#include "checks/conflicting_processes.h"
#include "checks/windows_identity.h"
#include "companions/companions.h"
#include "control/install_log.h"
#include "core/end_setup.h"
#include "core/log_writer.h"
#include "core/refusal.h"
#include "core/registry_view.h"
#include "core/switches.h"
#include "definition/path_keywords.h"
#include "i18n/language.h"
#include "install/files/file_installation.h"
#include "install/files/in_use.h"
#include "install/files/file_table.h"
#include "install/files/path_queries.h"
#include "install/installed_patches.h"
#include "install/links/link_processing.h"
#include "install/links/no_consent_links.h"
#include "install/open_at_end.h"
#include "install/patch/patched_uninstall_data.h"
#include "install/program_folder.h"
#include "install/registry/file_associations.h"
#include "install/registry/office_extras.h"
#include "install/registry/registry_statements.h"
#include "install/restore_point.h"
#include "install/run_program_items.h"
#include "install/tasks/task_passes.h"
#include "install/uninstall/uninstall_data.h"
#include "install/upgrade/earlier_version_removal.h"
#include "install/upgrade/upgrade_items.h"
#include "install/upgrade/upgrade_paths.h"
#include "journal/journal_file.h"
#include "journal/reversal.h"
#include "security/account_rights.h"
#include "security/permissions_step.h"

namespace qel {

namespace {

// Thresholds are megabytes times this value; for example, 30 MB gives 31457280 bytes.
constexpr int64_t kMegabyte = 1048576;
// This setting gets its own log wording; every other value above 1 uses the generic one.
constexpr int kDefaultMoveMegabytes = 30;
// Compared against whole kilobytes from KilobytesOf, so 200 means files above 204800 bytes rounded
// down.
constexpr int64_t kSetupCopyMinimumKilobytes = 200;
constexpr int kUninstallerResourceId = 5, kRcData = 10;
// The exit code EndCancelled gives a cancelled run.
constexpr int32_t kCancelledExitCode = 22;
constexpr uint32_t kRetryCancel = 0x5 | 0x30, kRetry = 4;  // MB_RETRYCANCEL | MB_ICONWARNING, IDRETRY

// Both the request and a 64-bit system are needed; otherwise SwitchRedirection does nothing.
bool Is64BitInstall(const SetupState& s) { return s.InstallAs64Bit && s.Is64BitOs; }

void GiveProgressStep(UiContext& ctx) {
  // A progress step is given only when the bar is shown and a progress object exists.
  if (ctx.state.ShowProgressBar && ctx.progress) ctx.progress->UpdateProgBar(ctx.state);
}

// Warnings a step left for the user (the installation goes on): shown in an
// interactive run, already in the log otherwise.
void ShowPendingNotices(UiContext& ctx) {
  SetupState& s = ctx.state;
  // The list is moved out and cleared, so each notice is shown at most once, even when the next
  // step queues new ones.
  std::vector<ustring> notices = std::move(s.PendingNotices);
  s.PendingNotices.clear();
  if (s.Quiet != QuietMode::Interactive) return;
  for (ustring& notice : notices) {
    // The notice is handed to MsgBoxCustom through MessageText, replacing any earlier text there.
    s.MessageText = std::move(notice);
    ctx.ui.notice.MsgBoxCustom(s, NoticeButtons::Ok);
  }
}

// ---- The steps ---------------------------------------------------------------

bool Begin(UiContext& ctx) {
  SetupState& s = ctx.state;
  s.InstallRunning = true;
  // Without a loaded wizard there is no bar to update, so progress steps are switched off.
  if (!s.WizardLoaded) s.ShowProgressBar = false;
  // Cancel is allowed from the start; EnterSystemChanges takes that away and UninstallDataDone
  // gives it back.
  s.CancelAllowed = true;
  s.UninstallDataWritten = false;
  CreateLog(ctx);
  WriteLogHeader(ctx, kInstallHeader);
  return true;
}

bool ChooseFileMoveMode(UiContext& ctx) {
  SetupState& s = ctx.state;
  // Moves are only attempted when Setup runs from its temp folder; anywhere else, 0 forces plain
  // copying.
  if (!s.RunningFromTempFolder) s.AllowInstallFileMoves = 0;
  int n = s.AllowInstallFileMoves;
  // n sets the move threshold in bytes: 0 means copy only, and 1 makes every non-empty file a move
  // candidate. Any other n is n megabytes; for example, 50 gives 52428800 bytes.
  switch (n) {
    case 0:
      WriteLogLine(ctx, u" - File installation mode: Copy");
      s.MoveThresholdBytes = 0;
      break;
    case 1:
      WriteLogLine(ctx, u" - File installation mode: Attempt move for all files");
      s.MoveThresholdBytes = 1;
      break;
    case kDefaultMoveMegabytes:
      WriteLogLine(ctx, u" - File installation mode: Attempt move for larger files, otherwise copy");
      s.MoveThresholdBytes = kDefaultMoveMegabytes * kMegabyte;
      break;
    default:
      WriteLogLine(ctx, u" - File installation mode: Attempt move for files over " + ToText(n) + u"MB, otherwise copy");
      // The widening comes before the multiplication, because n of 2048 or more would overflow a
      // 32-bit int (2048 × 1048576 = 2^31).
      s.MoveThresholdBytes = int64_t(n) * kMegabyte;
      break;
  }
  return true;
}

bool InsertInstallFolder(UiContext& ctx) {
  programpaths(ctx, ProgramPathsStage::InstallFolder);
  return true;
}

// `again` is only appended to the log line when switching off; the re-enable line has no suffix.
void SwitchRedirection(UiContext& ctx, bool off, const char16_t* again = u"") {
  if (!Is64BitInstall(ctx.state)) return;
  if (off) {
    WriteLogLine(ctx, u" - DISABLE 64-BIT File Redirection" + ustring(again));
    WriteLogLine(ctx, DisableFsRedirection(ctx) ? u" - 64-BIT File Redirection disabled"
                                                : u" - ERROR: Redirection NOT disabled - this is going to be a "
                                                  u"serious problem...");
  } else {
    WriteLogLine(ctx, u" - RE-ENABLE 64-BIT File Redirection");
    WriteLogLine(ctx, RevertFsRedirection(ctx) ? u" - 64-BIT File Redirection re-enabled"
                                               : u" - ERROR: Redirection NOT re-enabled - this could cause "
                                                 u"problems...");
  }
}

// A 64-bit product's programs are looked for in the 64-bit system folder
// while conflicting programs are found and closed.
bool RedirectionOffForProcessCheck(UiContext& ctx) {
  SwitchRedirection(ctx, true);
  return true;
}

// System Restore works with redirection as Windows keeps it.
bool RedirectionBackOn(UiContext& ctx) {
  SwitchRedirection(ctx, false);
  return true;
}

bool SecureMadeProgramFolder(UiContext& ctx) {
  bool failed = false;
  // SecureProgramFolder reports the folder it secured, if any, and sets `failed` separately, so
  // both lines can appear.
  if (std::optional<ustring> secured = SecureProgramFolder(ctx, failed))
    WriteLogLine(ctx, u" - Program folder made outside Program Files given the permissions of Program Files "
                      u"(Administrators and SYSTEM full control, Users read and execute): " + *secured);
  if (failed)
    WriteLogLine(ctx, u" - WARNING: Could not give the program folder the permissions of Program Files: " +
                          ctx.os.system.ErrorText(ctx.os.system.LastError()));
  return true;
}

bool MakeRestorePoint(UiContext& ctx) {
  CreateInstallRestorePoint(ctx);
  return true;
}

// A 64-bit product's files go to the 64-bit system folder: redirection stays
// off for the copy.
bool RedirectionOffForCopy(UiContext& ctx) {
  SwitchRedirection(ctx, true);
  GiveProgressStep(ctx);
  return true;
}

// The uninstaller is staged in Setup's own temp folder first: from a test
// copy beside an unpacked Setup, else from Setup's own data resource. The
// file item installs exactly the file written here.
bool StageTheUninstaller(UiContext& ctx) {
  SetupState& s = ctx.state;
  // Without an uninstaller name nothing is staged and the uninstaller item keeps its paths.
  if (s.UninstallerFileName.empty()) return true;
  s.UninstallerTargetPath = s.InstallFolder + u"\\" + s.UninstallerFileName;
  // This test only chooses the log line; StageUninstaller is called the same way in both cases.
  if (TrustedSideFile(ctx, u"QELUninstaller.exe"))
    WriteLogLine(ctx, u" - Uninstaller TEST mode - using QELUninstaller.exe in current path instead of extracting "
                      u"from resource");
  else
    WriteLogLine(ctx, u" - Extract the uninstall program and temporarily place in user's temp folder");
  s.UninstallerTempPath = StageUninstaller(ctx, s.UninstallerFileName);
  // An empty path means staging failed; the refusal names the cleanup folder when one is set, else
  // the temp folder, with the last system error.
  if (s.UninstallerTempPath.empty())
    RefuseMissingUninstaller(ctx, s.CleanupFolderAtExit.empty() ? s.TempFolder : s.CleanupFolderAtExit,
                             ctx.os.system.LastError());
  // UninstallerItemIndex is 1-based; 0 or an index past the end leaves every item unchanged.
  if (s.UninstallerItemIndex >= 1 && size_t(s.UninstallerItemIndex) <= s.InstallItems.size()) {
    InstallItem& item = s.InstallItems[size_t(s.UninstallerItemIndex) - 1];
    item.SourcePath = s.UninstallerTempPath;
    item.TargetPath = s.UninstallerTargetPath;
  }
  return true;
}

int64_t KilobytesOf(UiContext& ctx, const ustring& path) {
  int64_t size = FileLenU(ctx, path);
  // Missing or empty files count as 0; integer division rounds down, so 205823 bytes gives 200 KB.
  return size > 0 ? size / 1024 : 0;
}

// A copy of the setup program stays in the install folder (qelexec.dat) for
// later repairs and upgrades.
bool CopySetupProgram(UiContext& ctx) {
  SetupState& s = ctx.state;
  // Patches and runs that write no QEL files get no setup program copy.
  if (s.DefinedInstallType == u"Patch" || s.NoWriteQelFiles) return true;
  ustring target = s.InstallFolder + u"\\qelexec.dat";
  // A program of exactly the threshold is neither copied nor small.
  bool allSmall = true;
  // Each of the four programs above the threshold is queued with the same target, qelexec.dat. For
  // example, Setup.exe at 150 KB and ZSet1.exe at 250 KB: only ZSet1.exe is added, and allSmall
  // becomes false.
  for (const char16_t* name : {u"Setup.exe", u"ZSet1.exe", u"ZSet2.exe", u"SetupProgram.exe"}) {
    ustring path = s.SetupFolderTrimmed + u"\\" + name;
    int64_t kilobytes = KilobytesOf(ctx, path);
    if (kilobytes >= kSetupCopyMinimumKilobytes) allSmall = false;
    if (kilobytes > kSetupCopyMinimumKilobytes) AddInstallItem(s, path, target);
  }
  ustring redirected = s.DefinitionRedirectFolder + u"\\Setup.exe";
  // The redirect folder's Setup.exe is used only when none of the four local programs reached 200
  // KB and it exceeds 200 KB itself.
  if (!s.DefinitionRedirectFolder.empty() && allSmall && KilobytesOf(ctx, redirected) > kSetupCopyMinimumKilobytes)
    AddInstallItem(s, redirected, target);
  return true;
}

bool AddUpdateModule(UiContext& ctx) {
  SetupState& s = ctx.state;
  // Only the module Setup itself staged, never a QELIU.exe someone else left
  // in the temp folder.
  const ustring& module = s.UpdateModulePath;
  // The module is also skipped when the /PS switch is given or InstallIu is off.
  if (module.empty() || !ctx.os.files.FileExists(module) || HasSwitch(s, u"/PS") || !s.InstallIu) return true;
  WriteLogLine(ctx, u" - Internet Update Module was detected and has been added to be installed");
  WriteLogEmptyLine(ctx);
  AddInstallItem(s, module, s.InstallFolder + u"\\QELInternetUpdater.exe");
  return true;
}

bool CopyFiles(UiContext& ctx) {
  SetupState& s = ctx.state;
  GiveProgressStep(ctx);
  WriteLogLine(ctx, u" - BEGIN Copying Files");
  FileInstallOutcome outcome = InstallFiles(ctx);
  // After the copy the install registry view is restored and redirection is switched back on
  // before anything else runs.
  UseInstallRegistryView(s);
  SwitchRedirection(ctx, false);
  // Lets the window handle the messages that queued up during the copy.
  ctx.os.dialogs.ProcessPendingMessages();
  if (outcome == FileInstallOutcome::OverwriteRefused) {
    // The run is reversed; the user chooses another folder (or a quiet run
    // ends with the exit code).
    Refusal refusal = MakeRefusal(LangText(s, 36), kOverwriteRefusedShort, 35);
    refusal.detail += u"\r\nFolder: " + s.InstallFolder;
    for (const ustring& file : s.FilesInTheWay) refusal.detail += u"\r\nAlready there: " + file;
    s.MessageText = refusal.message;
    s.ExitCode = refusal.exitCode;
    if (s.IsSilent()) WriteSilentError(ctx, refusal.shortText, refusal.detail);
    if (s.Quiet == QuietMode::Interactive) ctx.ui.notice.MsgBoxCustom(s, NoticeButtons::Ok);
    // Every open file and the log are closed. The interactive run's log is discarded, and the
    // staged uninstaller is deleted.
    s.FileInstallFailed = false;
    CloseU(ctx, -1);
    CloseLog(ctx);
    if (s.Quiet == QuietMode::Interactive) DiscardLog(ctx);
    ctx.os.files.DeleteFile(s.UninstallerTempPath);
    s.InstallSucceeded = false;
    // False stops RunInstallation, and InstallSucceeded false makes RunJournaledInstallation
    // reverse the run.
    return false;
  }
  WriteLogLine(ctx, u" - END Copying Files");
  WriteLogEmptyLine(ctx);
  // Redirection goes off again for the steps that follow; " (again)" marks the log line.
  SwitchRedirection(ctx, true, u" (again)");
  // The definition's lines are dropped after the copy, and shrink_to_fit asks the vector to give
  // back its memory.
  s.DefinitionLines.clear();
  s.DefinitionLines.shrink_to_fit();
  GiveProgressStep(ctx);
  return true;
}

bool CompleteTheUpgradePaths(UiContext& ctx) {
  // Runs that are not upgrades skip the parsing and path completion entirely.
  if (!IsUpgradeRun(ctx.state)) return true;
  WriteLogLine(ctx, u" - Insert old version/new version paths into the upgrade files if not specified");
  ParseUpgradeItems(ctx);
  CompleteUpgradePaths(ctx);
  WriteLogEmptyLine(ctx);
  return true;
}

bool ProcessUpgradeBeforeCopying(UiContext& ctx) {
  if (IsUpgradeRun(ctx.state)) PreinstallUpgradeProcessing(ctx);
  return true;
}

bool ProcessUpgradeAfterCopying(UiContext& ctx) {
  if (IsUpgradeRun(ctx.state)) PostcopyUpgradeProcessing(ctx);
  return true;
}

bool WarnOfFilesKept(UiContext& ctx) {
  WarnOfKeptFiles(ctx);
  return true;
}

bool ChooseUninstallFile(UiContext& ctx) {
  GetUninstallFilePath(ctx);
  return true;
}

// The definition's registry statements, in the view meant for them.
bool CarryOutRegistryStatements(UiContext& ctx) {
  SetupState& s = ctx.state;
  // The statement view is used only around the statements, so every later step is back in the
  // install view.
  UseStatementRegistryView(s);
  ProcessRegistryStatements(ctx);
  UseInstallRegistryView(s);
  return true;
}

bool RegisterForUninstall(UiContext& ctx) {
  ctx.os.dialogs.ProcessPendingMessages();
  PutUninstallInfo(ctx);
  return true;
}

bool WriteUninstallData(UiContext& ctx) {
  SetupState& s = ctx.state;
  // The file is skipped only when there is no uninstaller and no QEL files are written; either
  // condition alone still writes it.
  if (s.UninstallerFileName.empty() && s.NoWriteQelFiles) return true;
  WriteLogLine(ctx, u" - BEGIN Writing Uninstall Info File");
  WriteUninstallInfoFile(ctx);
  WriteLogLine(ctx, u" - END Writing Uninstall Info File");
  WriteLogEmptyLine(ctx);
  return true;
}

// From here until the uninstall data exists a cancel can neither reverse the
// run nor hand it to the uninstaller.
bool EnterSystemChanges(UiContext& ctx) {
  GiveProgressStep(ctx);
  // While this is false, RunInstallation does not call StopIfCancelled, so a requested cancel
  // waits until UninstallDataDone.
  ctx.state.CancelAllowed = false;
  return true;
}

bool AddUninstallLinkOfPatch(UiContext& ctx) {
  const SetupState& s = ctx.state;
  // Both the running type and the defined type must be "Patch".
  bool patch = s.InstallType == u"Patch" && s.DefinedInstallType == u"Patch";
  if (patch && !s.UninstallerFileName.empty()) AddPatchUninstallLink(ctx);
  return true;
}

bool MakeLinks(UiContext& ctx) {
  ProcessLinks(ctx);
  WriteLogEmptyLine(ctx);
  ctx.os.dialogs.ProcessPendingMessages();
  return true;
}

bool ChangeAccountRights(UiContext& ctx) {
  if (ctx.state.ModifyRightsItems.empty()) return true;
  WriteLogLine(ctx, u" - BEGIN ModifyRights (Privileges) Processing");
  ProcessModifyRights(ctx);
  WriteLogLine(ctx, u" - END ModifyRights (Privileges) Processing");
  WriteLogEmptyLine(ctx);
  return true;
}

bool ApplySecurityPermissions(UiContext& ctx) {
  SetupState& s = ctx.state;
  if (s.UninstallerFileName.empty() || s.AclItems.empty()) return true;
  WriteLogLine(ctx, u" - BEGIN ACLITEM (Security Permissions) Processing");
  ApplyAclItems(ctx);
  WriteLogLine(ctx, u" - END ACLITEM (Security Permissions) Processing");
  WriteLogEmptyLine(ctx);
  return true;
}

bool PrepareIntermediaryAndNoConsentLinks(UiContext& ctx) {
  if (ctx.state.InstallIntermediary) ExtractIntermediary(ctx);
  PrepareNoConsentLinks(ctx);
  return true;
}

bool PointNoConsentLinksToTheirTasks(UiContext& ctx) {
  RetargetNoConsentLinks(ctx);
  return true;
}

bool CreateAndDeleteTasks(UiContext& ctx) {
  ProcessTaskItems(ctx);
  return true;
}

bool RunTasks(UiContext& ctx) {
  ProcessRunTaskItems(ctx);
  return true;
}

bool RunPrograms(UiContext& ctx) {
  ProcessRunProgramItems(ctx);
  return true;
}

// A program to open at the end that asks for administrator rights in its
// manifest is opened elevated.
bool CheckOpenProgramLevel(UiContext& ctx) {
  SetupState& s = ctx.state;
  if (s.OpenProgram.empty()) return true;
  // The flag is compared before and after, so the change line is logged only when
  // CheckOpenProgramElevation set it.
  bool before = s.RequiresElevatedAdmin;
  CheckOpenProgramElevation(ctx);
  const ustring& level = s.RequestedExecutionLevel;
  WriteLogLine(ctx, u" - OpenProgram's detected requestedExecutionLevel: " + (level.empty() ? u"None detected" : level));
  // An empty level means the program's manifest gave none; the warning is logged, and the
  // installation goes on.
  if (level.empty()) {
    WriteLogEmptyLine(ctx);
    WriteLogLine(ctx, u" - WARNING: The lack of a requestedExecutionLevel in a manifest signifies that your program may "
                      u"not be fully Windows Vista/7 aware and thus may not operate as expected on Vista/7 (or greater "
                      u"OS). It should install fine, but you may want to make sure your program operates as you expect "
                      u"it to on these OS's.");
    WriteLogEmptyLine(ctx);
  }
  if (s.RequiresElevatedAdmin != before)
    WriteLogLine(ctx, u" - Because the requestedExecutionLevel specifies needing admin or highestavailable, the program "
                      u"has been changed to be run as an elevated admin");
  return true;
}

// The uninstall data and the entry exist: the run's changes stand.
bool CommitChanges(UiContext& ctx) {
  CommitJournal(ctx);
  // The journal is committed before it is cleared, so the following flushes carry no records from
  // before this point.
  ctx.state.Journal.Clear();
  return true;
}

bool UninstallDataDone(UiContext& ctx) {
  SetupState& s = ctx.state;
  GiveProgressStep(ctx);
  // Cancel is allowed again, and UninstallDataWritten tells later code that the uninstall data
  // exists.
  s.CancelAllowed = true;
  s.UninstallDataWritten = true;
  return true;
}

// The patches (and the names SETINSTALLEDPATCH: gives) a later patch or
// upgrade will look for in the program folder.
bool RecordInstalledPatches(UiContext& ctx) {
  SetupState& s = ctx.state;
  ustring file = s.InstallFolder + u"\\qelpatch.dat";
  // A new list takes the encoding of the patched or upgraded installation's
  // uninstall data; without one, the definition's.
  int codePage = s.FoundUninstallFilePath.empty() ? s.DefaultTextCodePage : s.FoundUninstallFileCodePage;
  // A patch run records its own name and version first.
  if (IsPatchRun(s))
    WriteInstalledPatch(ctx, file, s.ProgramName, s.ProgramVersion, codePage);
  if (Trim(s.SetInstalledPatch).empty()) return true;
  // SetInstalledPatch is a comma list. For example, "A, ,B" trims to "A", "" and "B"; the blank
  // part is skipped, and each name not already in the file is written with an empty version.
  for (const ustring& part : Split(s.SetInstalledPatch, u',')) {
    ustring name = Trim(part);
    if (!name.empty() && !IsPatchInstalled(ctx, file, name)) WriteInstalledPatch(ctx, file, name, u"", codePage);
  }
  return true;
}

bool Finish(UiContext& ctx) {
  FinishInstallRestorePoint(ctx);
  WriteLogLine(ctx, u" - END Program Installation");
  WriteLogEmptyLine(ctx);
  WriteLogPlain(ctx, u"**PROGRAM INSTALLATION COMPLETE!**");
  FlushLog(ctx);
  // The shell is notified only when ForceShellUpdate is set.
  if (ctx.state.ForceShellUpdate) ctx.os.system.NotifyShellOfChanges();
  GiveProgressStep(ctx);
  return true;
}

}  // namespace

// Error modes, overwrite mode and attributes are all zero; the item goes at the end of
// InstallItems.
void AddInstallItem(SetupState& s, const ustring& source, const ustring& target) {
  InstallItem item;
  item.SourcePath = source;
  item.TargetPath = target;
  item.SourceErrorMode = item.TargetErrorMode = 0;
  item.OverwriteMode = 0;
  item.Attributes = 0;
  s.InstallItems.push_back(std::move(item));
}

const std::vector<DriverStep>& InstallationSteps() {
  // Null: the slot of a step a later part of the engine fills in.
  constexpr auto kSlot = nullptr;
  // Built once on the first call. Null run entries are skipped by RunInstallation but keep their
  // progressAfter.
  static const std::vector<DriverStep> steps{
      {"create the log", nullptr, Begin},
      {"secure a program folder made outside Program Files", nullptr, SecureMadeProgramFolder},
      {"turn file associations into registry statements", nullptr,
       [](UiContext& ctx) {
         AddFileAssociationStatements(ctx);
         return true;
       }},
      {"choose the file-move mode", nullptr, ChooseFileMoveMode},
      {"insert the install folder into the definition",
       u"inserting the user chosen program path into the QELset.dat file", InsertInstallFolder},
      {"complete the upgrade paths", nullptr, CompleteTheUpgradePaths},
      {"warn of files kept at uninstallation", nullptr, WarnOfFilesKept},
      {"switch redirection off for the process check", nullptr, RedirectionOffForProcessCheck},
      // The user's No to closing them can end an upgrade into the same folder.
      {"close conflicting programs", nullptr,
       [](UiContext& ctx) {
         // When the check fails, the log is closed and the run ends through EndSetupWith with the
         // conflicting-programs exit code.
         if (CheckConflictingProcesses(ctx)) return true;
         CloseLog(ctx);
         EndSetupWith(ctx.state, kConflictingProgramsExitCode);
       }},
      {"switch redirection back on", nullptr, RedirectionBackOn},
      {"make a restore point", nullptr, MakeRestorePoint},
      {"switch redirection off for the copy", nullptr, RedirectionOffForCopy},
      {"run the prerequisite installers", nullptr, kSlot},
      {"find the Access folder", nullptr, kSlot},
      {"take a patch's uninstaller name", nullptr,
       [](UiContext& ctx) {
         TakePatchUninstallerName(ctx.state);
         return true;
       }},
      {"stage the uninstaller", nullptr, StageTheUninstaller},
      {"process the upgrade before copying", nullptr, ProcessUpgradeBeforeCopying, true},
      {"add the setup program copies", nullptr, CopySetupProgram},
      {"add the update module", nullptr, AddUpdateModule},
      // The Office versions found by the prerequisite checks come with them;
      // an upgrade adds again what the earlier version added.
      {"add Office trusted locations and first-run data", nullptr,
       [](UiContext& ctx) {
         AddEarlierOfficeFirstRunValues(ctx);
         return true;
       }},
      {"copy the files", nullptr, CopyFiles},
      {"process the upgrade after copying", nullptr, ProcessUpgradeAfterCopying},
      {"get the uninstall file path", u"Getting the Uninstall File Path", ChooseUninstallFile},
      {"process a patch", nullptr,
       [](UiContext& ctx) {
         ProcessPatch(ctx);
         return true;
       }},
      {"enter the system changes", nullptr, EnterSystemChanges},
      {"change account rights", nullptr, ChangeAccountRights},
      {"add a patch's uninstall link", nullptr, AddUninstallLinkOfPatch},
      {"prepare the intermediary program and the no-consent links", nullptr, PrepareIntermediaryAndNoConsentLinks},
      {"create and delete scheduled tasks", u"Processing Task Scheduler CREATE/DELETE Tasks", CreateAndDeleteTasks},
      {"point the no-consent links to their tasks", nullptr, PointNoConsentLinksToTheirTasks},
      {"make the links", u"Processing Links", MakeLinks},
      {"carry out the registry statements", u"Processing Registry", CarryOutRegistryStatements},
      {"apply the security permissions", nullptr, ApplySecurityPermissions},
      {"clean up the in-use folder at restart", nullptr,
       [](UiContext& ctx) {
         ScheduleInUseFolderRemoval(ctx);
         return true;
       }},
      // The uninstall data file names what the uninstaller takes away: it is
      // written whole before the entry that points to it, and the changes
      // stand only once both exist.
      {"read the open program's execution level", u"OpenProgram requestedExecutionLevel Processing",
       CheckOpenProgramLevel},
      {"write the uninstall info file", nullptr, WriteUninstallData},
      {"put the uninstall info in the installed programs", u"Putting Uninstall info in Add/Remove Programs",
       RegisterForUninstall},
      {"commit the changes", nullptr, CommitChanges},
      {"uninstall data written", nullptr, UninstallDataDone},
      {"run the scheduled tasks", u"Processing Task Scheduler RUN Tasks", RunTasks},
      {"run the programs", u"Processing Run Program items", RunPrograms},
      {"record the installed patches", nullptr, RecordInstalledPatches},
      {"finish", nullptr, Finish},
  };
  return steps;
}

void StopIfCancelled(SetupState& state) {
  if (state.CancelRequested) throw InstallationCancelled{};
}

void RunInstallation(UiContext& ctx) {
  SetupState& s = ctx.state;
  for (const DriverStep& step : InstallationSteps()) {
    // Each step ends with its records on the disk.
    s.Journal.Flush();
    if (s.CancelAllowed) StopIfCancelled(s);
    // Steps with no run are skipped, apart from their progress step.
    if (step.run) {
      if (step.section) WriteLogLine(ctx, u" - BEGIN " + ustring(step.section));
      bool goOn = step.run(ctx);
      // Notices are shown even from a step that returned false; its END line is then not written.
      ShowPendingNotices(ctx);
      if (!goOn) break;
      if (step.section) {
        WriteLogLine(ctx, u" - END " + ustring(step.section));
        WriteLogEmptyLine(ctx);
      }
    }
    if (step.progressAfter) GiveProgressStep(ctx);
  }
  // Reached when the loop ends or breaks; an exception leaves InstallRunning true.
  s.InstallRunning = false;
}

namespace {

// Another Setup is changing the computer: a quiet run ends at once with
// 1618, which deployment tools retry later; the user may wait and retry.
bool ClaimInstallation(UiContext& ctx) {
  SetupState& s = ctx.state;
  // Only AnotherInstallation repeats the attempt; any other start result claims the run.
  for (;;) {
    JournalStart start = BeginJournal(ctx);
    if (start != JournalStart::AnotherInstallation) return true;
    const ustring message =
        u"Another installation is in progress. Please wait until it has finished, then click Retry.";
    WriteLogLine(ctx, u" - Another installation is in progress - nothing was changed");
    if (s.Quiet != QuietMode::Interactive) {
      Refusal refusal = MakeRefusal(message, u"Another installation is in progress.", kInstallationInProgressExitCode);
      // The detail is cleared, so the refusal carries only the message and the short text.
      refusal.detail.clear();
      Refuse(std::move(refusal));
    }
    // Any answer but Retry, including closing the box, ends Setup with the in-progress exit code.
    if (ctx.os.dialogs.ShowMessageBox(message, s.ProgramName, kRetryCancel, u"", ctx.os.dialogs.ActiveWindow()) !=
        kRetry)
      EndSetupWith(s, kInstallationInProgressExitCode);
  }
}

[[noreturn]] void EndCancelled(UiContext& ctx) {
  SetupState& s = ctx.state;
  WriteLogLine(ctx, u"**USER CANCELLED INSTALLATION!**");
  WriteLogEmptyLine(ctx);
  WriteLogLine(ctx, u"**INSTALL FAILED!**");
  // The changes are taken back before message 72 is shown.
  ReverseInstallation(ctx);
  if (s.Quiet == QuietMode::Interactive) {
    s.MessageText = LangText(s, 72);
    ctx.ui.notice.MsgBoxCustom(s, NoticeButtons::Ok);
  }
  EndSetupWith(s, kCancelledExitCode);
}

}  // namespace

bool RunJournaledInstallation(UiContext& ctx, const std::function<bool()>& prepare, int32_t errorExitCode) {
  SetupState& s = ctx.state;
  // A cancel request left from before this run is forgotten.
  s.CancelRequested = false;
  // Called outside the try: its refusal or end is not caught here, and the log says nothing was
  // changed.
  ClaimInstallation(ctx);
  try {
    // A false from prepare skips the steps and leads to the reversal below.
    if (prepare()) RunInstallation(ctx);
    else s.InstallSucceeded = false;
  } catch (const InstallationCancelled&) {
    EndCancelled(ctx);
  } catch (const SetupRefused&) {
    // Refusals and ends still reverse the run here, then pass on to the caller.
    ReverseInstallation(ctx);
    throw;
  } catch (const SetupEnded&) {
    ReverseInstallation(ctx);
    throw;
  } catch (const std::exception& error) {
    // The error text is logged only when the log is open. The run is reversed and the log
    // finished, then Setup refuses with message 37 and errorExitCode.
    if (s.LogOpen) WriteCriticalErrorBlock(ctx, 0, FromUtf8(error.what()));
    ReverseInstallation(ctx);
    if (s.LogOpen) FinishLog(ctx);
    Refuse(LangText(s, 37), u"An error occurred while trying to install.", errorExitCode);
  }
  // Only a true InstallSucceeded keeps the changes; a step returning false, such as a refused
  // overwrite, ends up here.
  if (!s.InstallSucceeded) ReverseInstallation(ctx);
  return s.InstallSucceeded;
}

}  // namespace qel
