/*
 * Lists the steps of the two startup phases as tables of named functions: LoadSteps when the
 * welcome form loads, InitialLoadSteps before the front end. RunSteps runs them in order and,
 * after each, shows and clears the notices the step queued in PendingNotices. Each step is marked
 * for Setup only or also for checking a definition while packing; CheckDefinitionLikeSetup runs
 * only the latter under /DIAG and turns a refusal or an end of Setup into its exit code. Order
 * matters: the definition is read before its settings are parsed, the install mode is decided
 * before the second parse, and the base folder after it.
 */
#include "control/startup_steps.h"

#include "checks/existing_installations.h"
#include "checks/hardware.h"
#include "common/paths.h"
#include "checks/windows_identity.h"
#include "companions/companions.h"
#include "control/command_line.h"
#include "control/install_mode.h"
#include "control/own_identity.h"
#include "core/impersonation.h"
#include "core/end_setup.h"
#include "core/registry_view.h"
#include "core/text_codec.h"
#include "definition/definition_file.h"
#include "definition/folders.h"
#include "definition/path_keywords.h"
#include "definition/settings.h"
#include "i18n/language.h"
#include "install/upgrade/left_behind_folder.h"
#include "journal/recovery.h"
#include "ui/refusal_presenter.h"

namespace qel {

namespace {

constexpr char16_t kUnsupportedWindowsShort[] = u"Your version of Windows is not supported.";
constexpr char16_t kCompatibilityKey[] =
    u"SOFTWARE\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\APPCOMPATFLAGS\\COMPATIBILITY ASSISTANT\\PERSISTED";
constexpr int kOldestSupportedOsMajor = 5;  // Windows 2000
constexpr int kLanguageResourceId = 20;
constexpr int32_t kUnexpectedStartupErrorExitCode = 21;

// ---- Load steps ------------------------------------------------------------

void PrepareWindow(UiContext& ctx) {
  ctx.ui.welcome.SetIcon();
  ctx.ui.welcome.SetFadeTimer(false);
  ctx.state.DefaultTextCodePage = 0;
}

void IdentifyThisWindows(UiContext& ctx) {
  SetupState& s = ctx.state;
  IdentifyWindows(ctx);
  // The refusal carries whatever exit code the state holds at this point and uses the error-box
  // window.
  if (s.OsMajor < kOldestSupportedOsMajor)
    Refuse(u"This installer is not able to run on " + s.OsName +
               u". Please run this installer on a newer version of Windows.",
           u"", s.ExitCode, RefusalWindow::ErrorBox);
}

void LoadAutomaticLanguage(UiContext& ctx) { LoadLanguage(ctx, u""); }

void ReadOwnIdentity(UiContext& ctx) {
  SetupState& s = ctx.state;
  ReadOwnPathAndVersion(ctx);
  // Theme state from version 5.1 on; DEP from major 5 on, where policies 0 and 2 map to 0, 1 and 3
  // to 1, and any other to unknown (2).
  if (s.OsMajor > 5 || (s.OsMajor == 5 && s.OsMinor >= 1)) s.ThemeActive = ctx.os.system.IsThemeActive();
  if (s.OsMajor > 4) {
    int policy = ctx.os.system.GetSystemDepPolicy();
    s.DepPolicy = policy;
    s.DepState = (policy == 0 || policy == 2) ? 0 : (policy == 1 || policy == 3) ? 1 : 2;
  }
  SetApplicationTitle(ctx);
  ctx.ui.welcome.SetTitle(s.ApplicationTitle);
}

void WriteLanguageDiagnostic(UiContext& ctx) {
  // RCDATA resource 20; without it nothing is written. The file goes to the current folder, which
  // ReadCommandLine has already moved to the setup folder when the command line named one.
  auto bytes = ctx.os.resources.LoadOwnResource(kRcData, kLanguageResourceId);
  if (!bytes) return;
  ustring path = ctx.os.system.GetCurrentFolder() + u"\\QELSetup-SetupTranslations.txt";
  ctx.os.files.WriteFile(path, EncodeUtf16LeWithBom(DecodeText(*bytes)));
}

void ReadCommandLine(UiContext& ctx) {
  SetupState& s = ctx.state;
  // Only Windows 6.1 without a service pack: a DWORD 1 named after Setup's own path, under the
  // current user.
  if (s.OsMajor == 6 && s.OsMinor == 1 && s.ServicePackMajor == 0) {
    // Keeps the compatibility assistant from asking about this program again.
    ustring self = s.OwnExeFolder + u"\\" + s.OwnExeName + u".exe";
    ctx.os.registry.SetValue(RootKey::CurrentUser, kCompatibilityKey, self, RegistryValue::Dword(1),
                             CurrentRegistryView(s));
  }
  // Taken before AcquireCommandLine and the change of current folder, so relative definition and
  // /LOG= paths resolve against the folder Setup was started in.
  ustring startFolder = ctx.os.system.GetCurrentFolder();
  ustring folder = AcquireCommandLine(s, ctx.os.system.GetCommandLine());
  if (!folder.empty()) {
    // A definition named by a relative path lies relative to the folder
    // Setup was started in.
    s.SetupFolder = ResolvePath(startFolder, s.SetupFolder);
    ctx.os.system.SetCurrentFolder(s.SetupFolder);
  }
  // An empty /LOG= value is ignored.
  if (std::optional<ustring> log = SwitchValue(s.CommandLine, u"/LOG="); log && !log->empty())
    s.RequestedLogPath = ResolvePath(startFolder, *log);
  if (HasSwitch(s, u"/LANGDIAG")) WriteLanguageDiagnostic(ctx);
  if (HasSwitch(s, u"/?") || HasSwitch(s, u"/HELP")) {
    ctx.os.dialogs.MessageBox(HelpText(), kHelpCaption, MessageBoxIcon::None);
    // Help ends Setup with exit code 0.
    EndSetupWith(s, 0);
  }
}

void NoteAuthoringTool(UiContext& ctx) {
  SetupState& s = ctx.state;
  // Registry key names ignore case, so both spellings name one key, read in the 32-bit view; its
  // LastInstallLogPath is cleared.
  if (!ctx.os.registry.KeyExists(RootKey::LocalMachine, u"SOFTWARE\\QEL Setup", RegistryView::Bits32)) return;
  s.AuthoringToolKeyPresent = true;
  ctx.os.registry.SetValue(RootKey::LocalMachine, u"SOFTWARE\\QEL SETUP", u"LastInstallLogPath",
                           RegistryValue::String(u""), RegistryView::Bits32);
}

void ReadTheDefinition(UiContext& ctx) { LoadDefinition(ctx); }
void FindSections(UiContext& ctx) { LocateSections(ctx); }
void ParseSettingsFirstPass(UiContext& ctx) { ParseSettings(ctx, kFirstPass); }

void ChooseLanguage(UiContext& ctx) {
  SetupState& s = ctx.state;
  ustring forced = LangForceValue(s.CommandLine);
  // A /LANGFORCE: switch forces its value even when empty, which asks LoadLanguage for the
  // automatic choice; otherwise a UseLanguage other than AUTO loads that language, and AUTO or
  // empty keeps the language loaded earlier.
  if (!forced.empty() || ContainsNoCase(Trim(s.CommandLine), u"/LANGFORCE:")) {
    s.LangForceName = forced;
    s.UseLanguage = forced;
    LoadLanguage(ctx, forced);
  } else if (!s.UseLanguage.empty() && !EqualsNoCase(s.UseLanguage, u"AUTO")) {
    LoadLanguage(ctx, s.UseLanguage);
  }
}

void FindSystemFolders(UiContext& ctx) {
  // The 32-bit registry view is used while the folders are first resolved; they are resolved again
  // after the install mode is decided.
  UseRegistryView32(ctx.state);
  ResolveSystemFolders(ctx);
}

void ShowStartupMessage(UiContext& ctx) {
  SetupState& s = ctx.state;
  // Both paths are lowered, so C:\Temp matches c:\temp\pkg; an empty temp folder is excluded
  // because an empty string is found in every path.
  s.RunningFromTempFolder = s.DefinitionRedirectFolder.empty() && !s.TempFolder.empty() &&
                            ToLower(s.SetupFolder).find(ToLower(s.TempFolder)) != ustring::npos;
  if (!Trim(s.StartupMessage).empty() && s.Quiet == QuietMode::Interactive) {
    s.MessageText = s.StartupMessage;
    ctx.ui.notice.MsgBoxCustom(s, NoticeButtons::Ok);
  }
}

// The folder an unfinished upgrade saved its files in, when one did.
ustring SavedUpgradeFolder(const std::vector<UnfinishedJournal>& journals) {
  for (const UnfinishedJournal& journal : journals)
    if (!journal.committed && !journal.upgradeFolders.empty()) return journal.upgradeFolders.front();
  return u"";
}

// Files of an upgrade that could not all go back: the user must know where
// they are, and nothing is installed over them.
[[noreturn]] void RefuseFailedUpgradeReversal(const ustring& folder) {
  ustring tail = folder +
                 u". Inside that folder are numbered files - consult the 'upgfilelist.dat' file (Open in Notepad) "
                 u"in the folder to determine the original filename/location of the file(s) and manually restore "
                 u"to avoid losing data! When you click OK, Setup will end.";
  Refusal refusal;
  refusal.message = u"The attempted upgrade reversal was NOT successful or was only partially successful.  You may "
                    u"still have data in an intermediate state located at: " +
                    tail;
  refusal.shortText = u"Important: A previous upgrade installation failed but left behind some important data in an "
                      u"intermediate state.  An attempted reversal was NOT successful or was only partially "
                      u"successful.  You may still have data in an intermediate state located at: " +
                      tail;
  refusal.exitCode = kUnexpectedStartupErrorExitCode;
  Refuse(std::move(refusal));
}

// A Setup that was killed before its changes were committed or taken back
// left its journal: those changes are taken back first, before this run
// changes anything. When that fails Setup stops, so nothing is installed
// over them; the journal stays for the next try.
void RecoverCutOffInstallations(UiContext& ctx) {
  SetupState& s = ctx.state;
  std::vector<UnfinishedJournal> journals = FindUnfinishedJournals(ctx);
  if (journals.empty()) return;
  // Warned first, since taking back may take a while; a silent run gets no notice.
  NoticeUnlessSilent(ctx,
                     u"Important: A previous installation was ended before it was complete. When you click OK, Setup "
                     u"is going to take back the changes it had made. This may take a few moments - please be "
                     u"patient!");
  RecoveryReport report = RecoverUnfinishedRuns(ctx, journals);
  // The recovery's report lines are kept in StartupNotes.
  for (const ustring& line : report.lines) s.StartupNotes.push_back(line);
  ustring upgradeFolder = SavedUpgradeFolder(journals);
  if (report.ok()) {
    if (!upgradeFolder.empty())
      NoticeUnlessSilent(ctx, u"The attempted upgrade reversal has completed successfully. When you click OK, Setup "
                              u"will continue.");
    return;
  }
  // A failed recovery with saved upgrade files gets the refusal naming their folder; any other
  // failure lists each item not taken back on its own line in the detail. Both end Setup with exit
  // 21.
  if (!upgradeFolder.empty()) RefuseFailedUpgradeReversal(upgradeFolder);
  ustring failures;
  for (const ustring& failure : report.failures) failures += u"\r\n" + failure;
  Refusal refusal;
  refusal.message = u"Setup could not take back everything a previous installation had changed before it was ended. "
                    u"Close the programs that may use its files and run Setup again. When you click OK, Setup will "
                    u"end.";
  refusal.shortText = u"Setup could not take back everything a previous installation had changed before it was "
                      u"ended.";
  refusal.detail = u"Not taken back:" + failures;
  refusal.exitCode = kUnexpectedStartupErrorExitCode;
  Refuse(std::move(refusal));
}

// A "QELUpgradeTemp" folder in the temp folder is only reported: anyone
// who can write there could have made it, and the saved files of a run of
// ours that died go back with the rest of its journal.
void ReportLeftBehindUpgrade(UiContext& ctx) { ReportLeftBehindUpgradeFolder(ctx); }

void PrepareExtras(UiContext& ctx) {
  SetupState& s = ctx.state;
  // A cdflag.dat file in the setup folder sets the flag.
  s.CdFlagPresent = ctx.os.files.FileExists(s.SetupFolder + u"\\cdflag.dat");
  PrepareAnimation(ctx);
  // With the welcome shown, audio plays at once (1); without it, 2 defers it until the second
  // parse of the settings sets 1.
  if (s.AudioPlay && s.Quiet == QuietMode::Interactive) s.AudioState = s.ShowWelcome ? 1 : 2;
  // Only font modes 0 to 2 change the welcome form's font.
  if (s.LanguageFontMode >= 0 && s.LanguageFontMode <= 2) ctx.ui.welcome.ApplyLanguageFont(s);
}

// ---- Initial load steps ----------------------------------------------------

void PrepareInitialLoad(UiContext& ctx) {
  SetupState& s = ctx.state;
  // Built from the version ReadOwnPathAndVersion read during the load steps.
  SetRuntimeVersionText(ctx);
  s.SetupFolderTrimmed = RemoveTrailingBackslash(s.SetupFolder);
  // A non-empty OsDiag setting identifies Windows again.
  if (!s.OsDiag.empty()) IdentifyWindows(ctx);
}

void CheckWindowsSupported(UiContext& ctx) {
  SetupState& s = ctx.state;
  bool bypass = HasSwitch(s, u"/BYPASSCHECKS");
  // Refused with exit 29 when Windows is newer than supported, unless NoLimitOs is set or
  // /BYPASSCHECKS is given; the follow-up box adds a second message.
  if (!s.NoLimitOs && !bypass && IsNewerThanSupported(s)) {
    Refusal refusal = MakeRefusal(LangText(s, 53), kUnsupportedWindowsShort, 29);
    refusal.followUpBox =
        u"Your Operating System is not supported by this installer version. Please check with the provider of this "
        u"program for an update.";
    Refuse(std::move(refusal));
  }
  // A 64-bit install excludes all 32-bit Windows; the check keeps a single ALL32BIT entry when the
  // initial load runs again.
  if (s.InstallAs64Bit && !ContainsNoCase(s.NoInstallOs, u"ALL32BIT")) s.NoInstallOs += u",ALL32BIT";
  // The definition's exclusion list yields only to /BYPASSCHECKS.
  if (!bypass && IsExcludedWindows(ctx)) Refuse(LangText(s, 53), kUnsupportedWindowsShort, 29);
}

void CheckRedirection(UiContext& ctx) {
  SetupState& s = ctx.state;
  // Tested only for a 64-bit install on 64-bit Windows; failure refuses with exit 15 and no
  // detail.
  if (!s.InstallAs64Bit || !s.Is64BitOs || FileSystemRedirectionWorks(ctx)) return;
  Refusal refusal =
      MakeRefusal(u"Error: 64-Bit file redirection not working correctly. You cannot install this program.",
                  u"64-Bit file redirection is not working correctly.", 15);
  refusal.detail.clear();
  Refuse(std::move(refusal));
}

void DecideMode(UiContext& ctx) { DecideInstallMode(ctx); }
void FindSystemFoldersAgain(UiContext& ctx) { ResolveSystemFolders(ctx); }
void PlaceUpdater(UiContext& ctx) { PlaceInternetUpdater(ctx); }

void CheckHardware(UiContext& ctx) {
  // /BYPASSCHECKS skips the hardware requirements.
  if (!HasSwitch(ctx.state, u"/BYPASSCHECKS")) CheckHardwareRequirements(ctx);
}

void FindProgramFilesFolders(UiContext& ctx) { ResolveProgramFilesFolders(ctx); }

void ResolvePathKeywords(UiContext& ctx) {
  SetupState& s = ctx.state;
  UseStatementRegistryView(s);
  // Path keywords resolve in the statement registry view as the logged-on user; the install view
  // is put back for the steps after.
  AsLoggedOnUser(ctx, [&] { correctfolders(ctx); });
  UseInstallRegistryView(s);
}

void LookForEarlierInstallations(UiContext& ctx) { DetectExistingInstallations(ctx); }

void DecideUpgradeFolderLines(UiContext& ctx) {
  SetupState& s = ctx.state;
  // An upgrade definition that finds nothing to upgrade installs fresh: its
  // lines that name the earlier folder have nothing to name.
  if (s.DefinedInstallType == u"ApplicationWithUpgradeSupport" && s.FoundVersionText.empty())
    s.DropUpgradeFolderLines = true;
}

void ParseSettingsSecondPass(UiContext& ctx) {
  SetupState& s = ctx.state;
  ParseSettings(ctx, kSecondPass);
  // The second parse reads the mode settings raw; the decision's values are put back at once.
  RestoreDecidedModeSettings(s);
  // Audio deferred by PrepareExtras starts now.
  if (s.AudioState == 2) s.AudioState = 1;
}

void ChooseBaseFolder(UiContext& ctx) { DecideBaseFolder(ctx); }

void SetProgramFolder(UiContext& ctx) {
  SetupState& s = ctx.state;
  // Without InitialFolder the name and version are joined with nothing between: Tool and 2.0 give
  // BaseFolder\Tool2.0. The command line may override the result.
  ustring folder =
      s.BaseFolder + u"\\" + (s.InitialFolder.empty() ? s.ProgramName + s.ProgramVersion : s.InitialFolder);
  s.ProgramFolder = ProgramFolderOverride(s.CommandLine, folder);
}

// SetupOnly steps are skipped when a definition is checked while packing; SetupAndPacking steps
// run in both.
constexpr StepUse kSetup = StepUse::SetupOnly;
constexpr StepUse kBoth = StepUse::SetupAndPacking;

}  // namespace

const std::vector<StartupStep>& LoadSteps() {
  // Built once on the first call; RunSteps runs them in this order.
  static const std::vector<StartupStep> steps{
      {"prepare the welcome window", kSetup, PrepareWindow},
      {"identify Windows", kBoth, IdentifyThisWindows},
      {"load the language automatically", kBoth, LoadAutomaticLanguage},
      {"read Setup's own path, version and title", kSetup, ReadOwnIdentity},
      {"read the command line", kSetup, ReadCommandLine},
      {"note the authoring tool", kSetup, NoteAuthoringTool},
      {"read the definition", kBoth, ReadTheDefinition},
      {"locate the sections", kBoth, FindSections},
      {"parse the settings, first pass", kBoth, ParseSettingsFirstPass},
      {"choose the language", kBoth, ChooseLanguage},
      {"resolve the system folders", kBoth, FindSystemFolders},
      {"show the startup message", kSetup, ShowStartupMessage},
      {"take back installations that were cut off", kSetup, RecoverCutOffInstallations},
      {"report a left-behind upgrade folder", kSetup, ReportLeftBehindUpgrade},
      {"prepare animation, audio and fonts", kSetup, PrepareExtras},
  };
  return steps;
}

const std::vector<StartupStep>& InitialLoadSteps() {
  static const std::vector<StartupStep> steps{
      {"prepare the initial load", kSetup, PrepareInitialLoad},
      {"check the Windows version", kSetup, CheckWindowsSupported},
      {"check 64-bit file-system redirection", kSetup, CheckRedirection},
      {"decide the install mode", kBoth, DecideMode},
      {"resolve the system folders again", kBoth, FindSystemFoldersAgain},
      {"place the internet update module", kSetup, PlaceUpdater},
      {"check the hardware requirements", kSetup, CheckHardware},
      {"resolve the Program Files folders", kBoth, FindProgramFilesFolders},
      {"resolve the path keywords", kBoth, ResolvePathKeywords},
      {"look for earlier installations", kSetup, LookForEarlierInstallations},
      {"drop the upgrade folder lines of a fresh install", kBoth, DecideUpgradeFolderLines},
      {"parse the settings and items, second pass", kBoth, ParseSettingsSecondPass},
      {"decide the base folder", kSetup, ChooseBaseFolder},
      {"set the program folder", kSetup, SetProgramFolder},
  };
  return steps;
}

void RunSteps(UiContext& ctx, const std::vector<StartupStep>& steps, bool packingOnly) {
  for (const StartupStep& step : steps) {
    if (packingOnly && step.use != StepUse::SetupAndPacking) continue;
    step.run(ctx);
    // Notices are moved out and the list cleared before they are shown, so each step's notices
    // appear once, right after that step.
    std::vector<ustring> notices = std::move(ctx.state.PendingNotices);
    ctx.state.PendingNotices.clear();
    for (const ustring& notice : notices) NoticeUnlessSilent(ctx, notice);
  }
}

int CheckDefinitionLikeSetup(UiContext& ctx) {
  // Judged as in a diagnostic run: the refusals that depend on who runs the
  // packed Setup (administrator rights, impersonation) are not the
  // definition's faults; every definition error still refuses.
  ctx.state.CommandLine = u"/DIAG";
  // A refusal is presented and its exit code returned; an end of Setup returns its code; a pass
  // through every step returns 0.
  try {
    RunSteps(ctx, LoadSteps(), true);
    RunSteps(ctx, InitialLoadSteps(), true);
  } catch (const SetupRefused& refused) {
    PresentRefusal(ctx, refused.refusal);
    return refused.refusal.exitCode;
  } catch (const SetupEnded& end) {
    return end.exitCode;
  }
  return 0;
}

}  // namespace qel
