/*
 * Runs the installation or the patch without the wizard's windows, for passive and silent runs.
 * The installation path resolves the chosen folder and refuses forbidden or short-of-space
 * folders. It then creates the folder inside RunJournaledInstallation, recording what it made for
 * the uninstaller, checks the old-version folder rule, and ends with an optional restart or
 * program start. Refusals raised anywhere inside are caught by RunPresentingRefusals and shown as
 * the run mode requires.
 */
#include "ui/unattended_front_end.h"

#include <exception>

#include "checks/hardware.h"
#include "checks/windows_identity.h"
#include "control/install_log.h"
#include "core/end_setup.h"
#include "core/log_writer.h"
#include "core/refusal.h"
#include "core/switches.h"
#include "i18n/language.h"
#include "install/files/folders.h"
#include "install/files/path_queries.h"
#include "install/install_driver.h"
#include "install/open_at_end.h"
#include "install/program_folder.h"
#include "ui/patch/patch_front_end.h"
#include "ui/refusal_presenter.h"

namespace qel {

namespace {

// Exit codes: 28 for failing to start the install in the chosen folder, 3010 for a restart left
// pending, and 27 for an upgrade aimed at the old version's folder.
constexpr int32_t kInstallStartErrorExitCode = 28;
constexpr int32_t kRestartPendingExitCode = 3010;
constexpr int32_t kOldVersionFolderExitCode = 27;

// The chosen folder, with the program's own subfolder when the user chose
// the Program Files folder itself.
ustring ChosenInstallFolder(const SetupState& s) {
  ustring folder = RemoveTrailingBackslash(Trim(s.ProgramFolder));
  // Example: choosing "C:\Program Files\" itself, when ProgramFilesFolder is the same, gives
  // "C:\Program Files\" followed by InitialFolder, or by name and version joined with no
  // separator.
  if (!folder.empty() && EqualsNoCase(folder, RemoveTrailingBackslash(s.ProgramFilesFolder)))
    folder += u"\\" + (s.InitialFolder.empty() ? s.ProgramName + s.ProgramVersion : s.InitialFolder);
  return folder;
}

void RemoveFoldersMade(UiContext& ctx, const std::vector<ustring>& made) {
  // Folders are removed in reverse order, deepest first, so each parent is already empty when its
  // turn comes.
  for (auto it = made.rbegin(); it != made.rend(); ++it) ctx.os.files.RemoveFolder(*it);
}

void CreateInstallFolder(UiContext& ctx, const ustring& folder) {
  SetupState& s = ctx.state;
  if (FolderExistsU(ctx, folder)) return;
  FolderPathOutcome made = CreateRecordedFolderPath(ctx, folder);
  // A failed attempt first removes what it made, then tries the whole path once more from scratch.
  if (!made.ok) {
    RemoveFoldersMade(ctx, made.created);
    made = CreateRecordedFolderPath(ctx, folder);  // one retry
  }
  if (!made.ok) {
    // A refused folder leaves nothing behind.
    uint32_t error = ctx.os.system.LastError();
    RemoveFoldersMade(ctx, made.created);
    ustring reason = ctx.os.system.ErrorText(error);
    Refuse(u"Error: Could not create the installation folder " + folder + u". Install has been cancelled and will now "
                                                                          u"end.",
           u"Could not create the installation folder " + folder + (reason.empty() ? u"." : u": " + reason),
           kInstallStartErrorExitCode);
  }
  // The uninstaller removes the program folder, and the folders made with
  // it, once they are empty.
  for (const ustring& created : made.created) {
    // The install folder itself sets a flag; every other folder created on the way is kept in
    // ProgramParentFoldersCreated.
    if (EqualsNoCase(created, folder))
      s.InstallFolderCreatedBySetup = true;
    else
      s.ProgramParentFoldersCreated.push_back(created);
  }
}

// An upgrade that keeps the old version cannot install into its folder.
// Interactive runs choose another folder (false); quiet runs end with 27.
bool RefuseOldVersionFolder(UiContext& ctx, const ustring& folder) {
  SetupState& s = ctx.state;
  // An upgrade is a run turned into Patch from a definition that is not a patch. Only one that
  // keeps the old version and targets that version's folder is refused.
  bool upgrade = s.InstallType == u"Patch" && s.DefinedInstallType != u"Patch";
  if (!upgrade || !s.UpgradeLeaveOld || s.FoundVersionFolder.empty() ||
      !EqualsNoCase(RemoveTrailingBackslash(s.FoundVersionFolder), folder))
    return false;
  ustring message =
      s.UpgradeFolderMode == 1
          ? ReplaceAll(LangText(s, 51), u"%1", folder)
          : u"DEVELOPER ERROR: A version already resides in this folder location and is not set to be removed.  You "
            u"must either allow the folder to be changed via the UPGRADEFOLDERMODE setting or allow the old version "
            u"to be removed via the UPGRADELEAVEOLD setting.";
  if (s.Quiet != QuietMode::Interactive)
    Refuse(message, u"A version already resides in this folder location. Folder location is: " + folder,
           kOldVersionFolderExitCode);
  s.MessageText = message;
  ctx.ui.notice.MsgBoxCustom(s, NoticeButtons::Ok);
  return true;
}

}  // namespace

// Returns false when an interactive run must choose another folder or the journaled run did not
// finish. Quiet runs are refused instead.
bool StartInstallation(UiContext& ctx) {
  SetupState& s = ctx.state;
  ustring folder = ChosenInstallFolder(s);
  if (folder.empty())
    Refuse(u"Error: You have not selected a folder to install to.", u"No folder was selected to install to.",
           kInstallStartErrorExitCode);
  // ProgramFolder is replaced by the resolved folder before the checks, so later messages and
  // steps see the full path.
  s.ProgramFolder = folder;
  if (std::optional<ustring> reason = ForbiddenProgramFolderReason(ctx, folder)) {
    // Like a folder that cannot be created: interactive runs choose again.
    ustring message = u"Setup cannot install into " + folder + u": " + *reason +
                      u". Please choose a folder of its own for the program.";
    if (s.Quiet != QuietMode::Interactive)
      Refuse(message, u"The installation folder " + folder + u" cannot be used: " + *reason + u".",
             kInstallStartErrorExitCode);
    s.MessageText = message;
    ctx.ui.notice.MsgBoxCustom(s, NoticeButtons::Ok);
    return false;
  }
  if (std::optional<ustring> shortfall = CheckInstallDisk(ctx)) {
    // Interactive runs choose another folder; quiet ones were refused.
    s.MessageText = *shortfall;
    ctx.ui.notice.MsgBoxCustom(s, NoticeButtons::Ok);
    return false;
  }
  bool finished = RunJournaledInstallation(ctx, [&] {
    CreateInstallFolder(ctx, folder);
    // Creating the folder comes before the old-folder check, so a refused upgrade folder is still
    // recorded for the journal.
    if (RefuseOldVersionFolder(ctx, folder)) return false;
    s.InstallFolder = folder;
    s.InstallSucceeded = true;
    return true;
  });
  // The log is closed and finished only after a completed run.
  if (!finished) return false;
  CloseLog(ctx);
  FinishLog(ctx);
  return true;
}

void EndQuietRun(UiContext& ctx) {
  SetupState& s = ctx.state;
  if (s.RestartRequired) {
    // With /IU or /NORESTART the restart is left pending as 3010. Otherwise Windows is restarted
    // and the program is not opened.
    if (HasSwitch(s, u"/IU") || HasSwitch(s, u"/NORESTART")) EndSetupWith(s, kRestartPendingExitCode);
    RestartWindows(ctx);
    EndSetup(s);
  }
  // /NOAUTORUN suppresses opening the program at the end.
  if (!s.OpenProgram.empty() && !HasSwitch(s, u"/NOAUTORUN")) OpenAtEnd(ctx, s.OpenProgram);
  EndSetup(s);
}

namespace {

// No windows: nothing to show besides the notice dialog.
class WindowlessPatch final : public PatchWindows {
 public:
  bool ShowInformation(const InformationDialogPlan&) override { return true; }
  void ShowInstallingNotice() override {}
  void HideInstallingNotice() override {}
  void ShowBusy(bool) override {}
};

}  // namespace

bool UnattendedFrontEnds::StartUnattended(FrontEndForm form) {
  // Without a context nothing can run, and the caller is told the form is unavailable.
  if (!ctx_) return false;
  UiContext& ctx = *ctx_;
  if (form == FrontEndForm::Patch) {
    // These windows agree to the information text and show nothing, so an unattended patch never
    // waits on a window.
    WindowlessPatch windows;
    RunPresentingRefusals(ctx, [&] { StartPatchUnattended(ctx, windows); });
    return true;
  }
  RunPresentingRefusals(ctx, [&] {
    // A false result means the folder was refused in an interactive way. Setup ends with whatever
    // exit code was already set.
    if (!StartInstallation(ctx)) EndSetup(ctx.state);  // the exit code says why
    EndQuietRun(ctx);
  });
  return true;
}

}  // namespace qel
