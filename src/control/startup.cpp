#include "control/startup.h"

#include <exception>

#include "checks/hardware.h"
#include "checks/windows_identity.h"
#include "companions/companions.h"
#include "control/command_line.h"
#include "control/end_setup.h"
#include "control/fatal.h"
#include "control/install_log.h"
#include "control/install_mode.h"
#include "control/own_identity.h"
#include "control/registry_view.h"
#include "control/text_file.h"
#include "definition/definition_file.h"
#include "definition/folders.h"
#include "definition/path_keywords.h"
#include "definition/settings.h"
#include "i18n/language.h"
#include "install/upgrade_recovery.h"

namespace qel {

namespace {

constexpr char16_t kUnsupportedWindowsShort[] = u"Your version of Windows is not supported.";
constexpr char16_t kCompatibilityKey[] =
    u"SOFTWARE\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\APPCOMPATFLAGS\\COMPATIBILITY ASSISTANT\\PERSISTED";

int ErrorNumber(SetupContext& ctx) { return int(ctx.os.system.LastError()); }

}  // namespace

int WelcomeCaptionPointSize(const ustring& caption) {
  size_t longest = 0;
  for (const ustring& line : Split(caption, u'\n')) longest = std::max(longest, TrimRight(line).size() * 2);
  if (longest > 63) return 16;
  if (longest > 55) return 18;
  if (longest > 46) return 20;
  return 24;
}

void Startup::FormLoad() {
  PrepareWindowsAndLanguage();
  ReadInvocation();
  ReadDefinition();
  PrepareRun();
  try {
    ShowWelcomeOrStart();
  } catch (const SetupEnded&) {
    throw;
  } catch (const std::exception&) {
    ctx_.state.MessageText =
        u"ERROR: An unknown serious error occurred which prevents Setup from launching.  This program cannot be "
        u"installed on your computer. Error #: " +
        ToText(ErrorNumber(ctx_)) + u".";
    ctx_.ui.notice.MsgBoxCustom(ctx_.state, NoticeButtons::Ok);
    EndSetupWith(ctx_.state, 21);
  }
}

// Steps 1 to 7: the window, Windows itself, the language, who we are.
void Startup::PrepareWindowsAndLanguage() {
  SetupState& s = ctx_.state;
  ctx_.ui.welcome.SetIcon();
  ctx_.ui.welcome.SetFadeTimer(false);
  s.DefaultTextCodePage = 0;
  IdentifyWindows(ctx_);
  if (s.OsMajor < 5) {
    ctx_.os.dialogs.MessageBox(u"This installer is not able to run on " + s.OsName +
                                   u". Please run this installer on a newer version of Windows.",
                               u"Error", MessageBoxIcon::Error);
    EndSetup(s);
  }
  LoadLanguage(ctx_, u"");
  ReadOwnPathAndVersion(ctx_);
  if (s.OsMajor > 5 || (s.OsMajor == 5 && s.OsMinor >= 1)) s.ThemeActive = ctx_.os.system.IsThemeActive();
  if (s.OsMajor > 4) {
    int policy = ctx_.os.system.GetSystemDepPolicy();
    s.DepPolicy = policy;
    s.DepState = (policy == 0 || policy == 2) ? 0 : (policy == 1 || policy == 3) ? 1 : 2;
  }
  SetApplicationTitle(ctx_);
}

// Steps 8 to 11: the command line and the switches that end Setup at once.
void Startup::ReadInvocation() {
  SetupState& s = ctx_.state;
  if (s.OsMajor == 6 && s.OsMinor == 1 && s.ServicePackMajor == 0) {
    // Keeps the compatibility assistant from asking about this program again.
    ustring self = s.OwnExeFolder + u"\\" + s.OwnExeName + u".exe";
    ctx_.os.registry.SetValue(RootKey::CurrentUser, kCompatibilityKey, self, RegistryValue::Dword(1),
                              CurrentRegistryView(s));
  }
  ustring folder = AcquireCommandLine(s, ctx_.os.system.GetCommandLine());
  if (!folder.empty()) ctx_.os.system.SetCurrentFolder(folder);
  if (HasSwitch(s, u"/LANGDIAG")) WriteLanguageDiagnostic();
  if (HasSwitch(s, u"/?") || HasSwitch(s, u"/HELP")) ShowHelpAndEnd();
  NoteAuthoringTool();
}

void Startup::ShowHelpAndEnd() {
  ctx_.os.dialogs.MessageBox(HelpText(), kHelpCaption, MessageBoxIcon::None);
  EndSetupWith(ctx_.state, 0);
}

void Startup::WriteLanguageDiagnostic() {
  auto bytes = ctx_.os.resources.LoadOwnResource(kRcData, 20);
  if (!bytes) return;
  ustring path = ctx_.os.system.GetCurrentFolder() + u"\\QELSetup-SetupTranslations.txt";
  ctx_.os.files.WriteFile(path, EncodeUtf16LeWithBom(DecodeText(*bytes)));
}

void Startup::NoteAuthoringTool() {
  SetupState& s = ctx_.state;
  if (!ctx_.os.registry.KeyExists(RootKey::LocalMachine, u"SOFTWARE\\QEL Setup", RegistryView::Bits32)) return;
  s.AuthoringToolKeyPresent = true;
  ctx_.os.registry.SetValue(RootKey::LocalMachine, u"SOFTWARE\\QEL SETUP", u"LastInstallLogPath",
                            RegistryValue::String(u""), RegistryView::Bits32);
}

// Steps 12 to 15: the definition and the language it asks for.
void Startup::ReadDefinition() {
  SetupState& s = ctx_.state;
  LoadDefinition(ctx_);
  LocateSections(ctx_);
  ParseSettings(ctx_, 1);
  ustring forced = LangForceValue(s.CommandLine);
  if (!forced.empty() || ContainsNoCase(Trim(s.CommandLine), u"/LANGFORCE:")) {
    s.LangForceName = forced;
    s.UseLanguage = forced;
    LoadLanguage(ctx_, forced);
  } else if (!s.UseLanguage.empty() && !EqualsNoCase(s.UseLanguage, u"AUTO")) {
    LoadLanguage(ctx_, s.UseLanguage);
  }
}

// Steps 16 to 24: folders, messages and what the run needs before it shows.
void Startup::PrepareRun() {
  SetupState& s = ctx_.state;
  UseRegistryView32(s);
  ResolveSystemFolders(ctx_);
  s.RunningFromTempFolder = s.DefinitionRedirectFolder.empty() && !s.TempFolder.empty() &&
                            ToLower(s.SetupFolder).find(ToLower(s.TempFolder)) != ustring::npos;
  if (!Trim(s.StartupMessage).empty() && s.Quiet == QuietMode::Interactive) {
    s.MessageText = s.StartupMessage;
    ctx_.ui.notice.MsgBoxCustom(s, NoticeButtons::Ok);
  }
  RecoverInterruptedUpgrade();
  s.CdFlagPresent = ctx_.os.files.FileExists(s.SetupFolder + u"\\cdflag.dat");
  PrepareAnimation(ctx_);
  if (s.AudioPlay && s.Quiet == QuietMode::Interactive) s.AudioState = s.ShowWelcome ? 1 : 2;
  if (s.LanguageFontMode >= 0 && s.LanguageFontMode <= 2) ctx_.ui.welcome.ApplyLanguageFont(s);
}

void Startup::RecoverInterruptedUpgrade() {
  SetupState& s = ctx_.state;
  if (!HasInterruptedUpgrade(ctx_)) return;
  ustring folder = s.TempFolder + u"\\QELUpgradeTemp";
  NoticeUnlessSilent(ctx_,
                     u"Important: A previous upgrade installation failed but left behind some important data in an "
                     u"intermediate state.  When you click OK, Setup is going to try to restore that data to its "
                     u"original location. This may take anywhere from a few seconds to several minutes - please be "
                     u"patient!");
  if (RestoreInterruptedUpgrade(ctx_)) {
    NoticeUnlessSilent(ctx_,
                       u"The attempted upgrade reversal has completed successfully. When you click OK, Setup will "
                       u"continue.");
    return;
  }
  ustring opening = s.IsSilent()
                        ? u"Important: A previous upgrade installation failed but left behind some important data in "
                          u"an intermediate state.  An attempted reversal was NOT successful or was only partially "
                          u"successful.  You may still have data in an intermediate state located at: "
                        : u"The attempted upgrade reversal was NOT successful or was only partially successful.  You "
                          u"may still have data in an intermediate state located at: ";
  s.MessageText = opening + folder +
                  u". Inside that folder are numbered files - consult the 'upgfilelist.dat' file (Open in Notepad) "
                  u"in the folder to determine the original filename/location of the file(s) and manually restore "
                  u"to avoid losing data! When you click OK, Setup will end.";
  ctx_.ui.notice.MsgBoxCustom(s, NoticeButtons::Ok);
  EndSetup(s);
}

// Steps 25 to 27.
void Startup::ShowWelcomeOrStart() {
  SetupState& s = ctx_.state;
  ctx_.ui.welcome.SetFadeTimer(true);
  if (s.Quiet == QuietMode::Interactive && s.ShowWelcome) {
    ustring name = s.ProgramName + (s.WelcomeVersion ? s.ProgramVersion : ustring());
    ustring caption = ReplaceAll(LangText(s, 1), u"%1", u"\r\n" + name);
    ctx_.ui.welcome.SetCaption(caption, WelcomeCaptionPointSize(caption));
    ctx_.ui.welcome.Show();
    return;
  }
  ctx_.ui.welcome.SetFadeTimer(false);
  ctx_.ui.welcome.Hide();
  InitialLoad();
  ChooseFrontEnd(false);
}

void Startup::OnFadeTick() {
  if (red_ == 0) {
    red_ = 231;
    green_ = 228;
    blue_ = 215;
  }
  if (red_ > 110) red_ -= 15;
  if (green_ >= 160) green_ -= 10;
  if (blue_ > 214 && red_ < 238) blue_ += 2;
  ctx_.ui.welcome.SetBackground(red_, green_, blue_);
  if (red_ <= 110 && green_ < 160 && blue_ > 236) {
    ctx_.ui.welcome.SetFadeTimer(false);
    ctx_.ui.welcome.SetStartTimer(true);
  }
}

void Startup::OnStartTick() {
  ctx_.ui.welcome.SetStartTimer(false);
  InitialLoad();
  try {
    ChooseFrontEnd(true);
  } catch (const SetupEnded&) {
    throw;
  } catch (const std::exception&) {
    ctx_.state.MessageText =
        u"ERROR: An unknown serious error occurred which prevents Setup from launching.  This program cannot be "
        u"installed on your computer. Error #: " +
        ToText(ErrorNumber(ctx_)) + u".";
    ctx_.ui.notice.MsgBoxCustom(ctx_.state, NoticeButtons::Ok);
    EndSetupWith(ctx_.state, 21);
  }
}

void Startup::InitialLoad() {
  SetupState& s = ctx_.state;
  try {
    SetRuntimeVersionText(ctx_);
    s.SetupFolderTrimmed = RemoveTrailingBackslash(s.SetupFolder);
    if (!s.OsDiag.empty()) IdentifyWindows(ctx_);
    CheckWindowsSupported();
    CheckRedirection();
    DecideInstallMode(ctx_);
    ResolveSystemFolders(ctx_);
    PlaceInternetUpdater(ctx_);
    if (!HasSwitch(s, u"/BYPASSCHECKS")) CheckHardwareRequirements(ctx_);
    CompleteDefinition();
    SetProgramFolder();
  } catch (const SetupEnded&) {
    throw;
  } catch (const std::exception&) {
    ustring message = u"An unknown error occurred in the initial loading of Setup. The program cannot be installed. "
                      u"Error #" +
                      ToText(ErrorNumber(ctx_)) + u".";
    s.MessageText = message;
    if (s.IsSilent())
      WriteSilentError(ctx_, message, u"");
    else
      ctx_.ui.notice.MsgBoxCustom(s, NoticeButtons::Ok);
    EndSetupWith(s, 28);
  }
}

// Steps 30, 31, 33 and 34.
void Startup::CheckWindowsSupported() {
  SetupState& s = ctx_.state;
  bool bypass = HasSwitch(s, u"/BYPASSCHECKS");
  if (!s.NoLimitOs && !bypass && IsNewerThanSupported(s)) {
    if (s.IsSilent()) {
      WriteSilentError(ctx_, kUnsupportedWindowsShort, LangText(s, 53));
    } else {
      s.MessageText = LangText(s, 53);
      ctx_.ui.notice.MsgBoxCustom(s, NoticeButtons::Ok);
      ctx_.os.dialogs.MessageBox(u"Your Operating System is not supported by this installer version. Please check "
                                 u"with the provider of this program for an update.",
                                 u"Error", MessageBoxIcon::Error);
    }
    EndSetupWith(s, 29);
  }
  if (s.InstallAs64Bit && !ContainsNoCase(s.NoInstallOs, u"ALL32BIT")) s.NoInstallOs += u",ALL32BIT";
  if (!bypass && IsExcludedWindows(ctx_))
    StopSetup(ctx_, LangText(s, 53), kUnsupportedWindowsShort, 29);
}

// Step 32.
void Startup::CheckRedirection() {
  SetupState& s = ctx_.state;
  if (!s.InstallAs64Bit || !s.Is64BitOs || FileSystemRedirectionWorks(ctx_)) return;
  s.MessageText = u"Error: 64-Bit file redirection not working correctly. You cannot install this program.";
  if (s.IsSilent())
    WriteSilentError(ctx_, u"64-Bit file redirection is not working correctly.", u"");
  else
    ctx_.ui.notice.MsgBoxCustom(s, NoticeButtons::Ok);
  EndSetupWith(s, 15);
}

// Step 39.
void Startup::CompleteDefinition() {
  SetupState& s = ctx_.state;
  ResolveProgramFilesFolders(ctx_);
  UseStatementRegistryView(s);
  AsLoggedOnUser(ctx_, [&] { correctfolders(ctx_); });
  UseInstallRegistryView(s);
  if (s.DefinedInstallType == u"ApplicationWithUpgradeSupport" && s.FoundVersionText.empty())
    s.DropUpgradeFolderLines = true;
  ParseSettings(ctx_, 2);
  RestoreDecidedModeSettings(s);
  if (s.AudioState == 2) s.AudioState = 1;
  DecideBaseFolder(ctx_);
}

// Step 40.
void Startup::SetProgramFolder() {
  SetupState& s = ctx_.state;
  ustring folder = s.BaseFolder + u"\\" + (s.InitialFolder.empty() ? s.ProgramName + s.ProgramVersion : s.InitialFolder);
  s.ProgramFolder = ProgramFolderOverride(s.CommandLine, folder);
}

void Startup::ChooseFrontEnd(bool deferred) {
  SetupState& s = ctx_.state;
  if (s.InstallType == u"Patch") {
    if (deferred || s.Quiet == QuietMode::Interactive)
      formLoaded_ = ctx_.ui.frontEnds.Show(FrontEndForm::Patch);
    else
      formLoaded_ = ctx_.ui.frontEnds.StartUnattended(FrontEndForm::Patch);
    if (!formLoaded_) EndSetup(s);
    return;
  }
  if (s.InstallType == u"ApplicationWithUpgradeSupport")
    s.InstallType = s.FoundVersionText.empty() ? u"Application" : u"Patch";
  if (s.InstallType == u"UpgradeOnly") {
    if (!s.FoundVersionText.empty()) {
      s.InstallType = u"Patch";
    } else {
      s.MessageText = LangText(s, 52);
      if (s.IsSilent() && !deferred)
        WriteSilentError(ctx_,
                         u"Error: No previous installation could be found to upgrade. This installation is an upgrade "
                         u"for prior versions and no such version could be found.",
                         LangText(s, 52));
      else
        ctx_.ui.notice.MsgBoxCustom(s, NoticeButtons::Ok);
      EndSetupWith(s, 20);
    }
  }
  if (IsDiagnosticRun(s)) WriteDiagnosticLogAndEnd();
  if (s.Quiet == QuietMode::Interactive) {
    if (s.GuiType == u"WIZARD1" || s.GuiType == u"WIZARD2" || s.GuiType == u"WIZARD3")
      formLoaded_ = ctx_.ui.frontEnds.Show(FrontEndForm::Wizard);
  } else {
    ctx_.ui.welcome.Unload();
    formLoaded_ = ctx_.ui.frontEnds.StartUnattended(FrontEndForm::Wizard);
  }
  if (!formLoaded_) EndSetup(s);
}

void Startup::WriteDiagnosticLogAndEnd() {
  SetupState& s = ctx_.state;
  if (CreateLog(ctx_)) {
    WriteLogHeader(ctx_, 0);  // in a diagnostic run: the marker and the DLL block
    CloseLog(ctx_);
    ustring notepad = s.SystemFolder + u"\\notepad.exe";
    if (ctx_.os.files.FileExists(notepad))
      ctx_.os.processes.Run(u"\"" + notepad + u"\" \"" + s.LogFilePath + u"\"", false, false);
  }
  EndSetup(s);
}

}  // namespace qel
