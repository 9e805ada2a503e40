/*
 * Drives the patch front end's single screen, its unattended start, Next and Cancel against the
 * shared SetupState. The screen is planned from the already-installed check and the found version.
 * Next sets InstallSucceeded first, so repeated Next or Cancel clicks return at once. It then
 * shows any information text, applies the patch through RunJournaledInstallation while
 * ApplyingScope holds the notice and busy pointer, and ends Setup with 0, 3010 or the failure's
 * exit code.
 */
#include "ui/patch/patch_front_end.h"

#include "checks/windows_identity.h"
#include "control/install_log.h"
#include "core/end_setup.h"
#include "core/refusal.h"
#include "core/switches.h"
#include "core/text_codec.h"
#include "i18n/language.h"
#include "install/install_driver.h"
#include "install/installed_patches.h"
#include "install/uninstall/uninstall_data.h"
#include "ui/wizard/wizard_flow.h"

namespace qel {

namespace {

// Exit codes Setup ends with on each patch outcome; 3010 means the patch is in but Windows still
// needs a restart.
constexpr int32_t kCancelledExitCode = 22, kPatchErrorExitCode = 23, kAlreadyInstalledExitCode = 24;
constexpr int32_t kNothingToPatchExitCode = 25, kInformationExitCode = 26, kRestartPendingExitCode = 3010;
constexpr int kTextAlreadyInstalled = 54, kTextNothingFound = 55, kTextRemovable = 56, kTextNotRemovable = 57;
constexpr int kTextApplyTo = 58, kTextInstalled = 59, kTextDescription = 60, kTextRestart = 47;
// Information texts longer than this many characters are long enough to be placed in the text box.
constexpr size_t kLongestLabelText = 525;

// Name and version are joined with no separator. The result names both the installed-programs key
// and the entry looked up in qelpatch.dat.
ustring PatchName(const SetupState& s) { return s.ProgramName + s.ProgramVersion; }

// The patch's entry is looked for where it would have been written.
RegistryView InstallView(const SetupState& s) {
  // The 64-bit view is used only when both the definition asks for a 64-bit install and the OS is
  // 64-bit.
  return s.InstallAs64Bit && s.Is64BitOs ? RegistryView::Bits64 : RegistryView::Bits32;
}

// The screen that only says why there is nothing to do: no Next.
PatchScreen EndingScreen(const SetupState& s, int text) {
  PatchScreen screen;
  screen.caption = PatchName(s);
  screen.descriptionTitle = LangText(s, text);
  screen.descriptionVisible = true;
  screen.descriptionUnderlined = false;
  screen.nextVisible = false;
  return screen;
}

// A file that cannot be read is refused with exit code 26. Otherwise each decoded line loses a
// trailing CR and gets CRLF, so files with LF or CRLF line ends come out alike.
ustring ReadInformationFile(UiContext& ctx, const ustring& path) {
  std::optional<std::vector<uint8_t>> bytes = ctx.os.files.ReadFile(path);
  if (!bytes)
    Refuse(u"The file: " + path +
               u" that contains information about the program cannot be accessed or is having trouble being read "
               u"correctly.  You cannot install this program.",
           u"", kInformationExitCode);
  ustring text;
  for (ustring line : Split(DecodeBuffer(ctx.os.system, *bytes, -1), u'\n')) {
    if (line.ends_with(u'\r')) line.pop_back();
    text += line + u"\r\n";
  }
  return text;
}

// The inline text, or the file beside Setup when it is there (a missing
// file shows nothing).
std::optional<InformationDialogPlan> PlanInformation(UiContext& ctx) {
  const SetupState& s = ctx.state;
  InformationDialogPlan plan;
  // Text 25 is used when DisclaimerTextType is nonzero and text 24 otherwise, with %1 replaced by
  // the program name.
  plan.title = ReplaceAll(LangText(s, s.DisclaimerTextType != 0 ? 25 : 24), u"%1", s.ProgramName);
  // A blank DisclaimerFile means the inline text is used; an empty inline text means no dialog at
  // all.
  if (Trim(s.DisclaimerFile).empty()) {
    if (s.DisclaimerText.empty()) return std::nullopt;
    plan.text = s.DisclaimerText;
    plan.place = PlaceInformation(plan.text.size(), s.DisclaimerType, false);
    return plan;
  }
  ustring path = InformationFilePath(s);
  if (!ctx.os.files.FileExists(path)) return std::nullopt;
  plan.text = ReadInformationFile(ctx, path);
  plan.place = PlaceInformation(plan.text.size(), s.DisclaimerType, true);
  return plan;
}

[[noreturn]] void EndCancelled(UiContext& ctx) {
  DiscardLog(ctx);
  EndSetupWith(ctx.state, kCancelledExitCode);
}

// The notice (not in silent runs) and the busy pointer, for as long as the
// patch is applied, however that ends.
class ApplyingScope {
 public:
  // The destructor undoes both steps, so the notice and pointer are restored whether the run
  // finishes, fails or leaves by exception.
  ApplyingScope(PatchWindows& windows, bool notice) : windows_(windows), notice_(notice) {
    windows_.ShowBusy(true);
    if (notice_) windows_.ShowInstallingNotice();
  }
  ~ApplyingScope() {
    if (notice_) windows_.HideInstallingNotice();
    windows_.ShowBusy(false);
  }
  ApplyingScope(const ApplyingScope&) = delete;
  ApplyingScope& operator=(const ApplyingScope&) = delete;

 private:
  PatchWindows& windows_;
  bool notice_;
};

// The installation found, patched in its own folder. False when the run did
// not finish (already taken back and reported, ExitCode set).
bool ApplyToFoundInstallation(UiContext& ctx, PatchWindows& windows) {
  SetupState& s = ctx.state;
  ApplyingScope applying(windows, !s.IsSilent());
  return RunJournaledInstallation(
      ctx,
      [&] {
        // The patch goes into the found version's folder, with the trailing backslash removed,
        // instead of a chosen one.
        s.InstallFolder = RemoveTrailingBackslash(s.FoundVersionFolder);
        s.InstallSucceeded = true;
        return true;
      },
      kPatchErrorExitCode);
}

}  // namespace

InformationPlace PlaceInformation(size_t length, int16_t disclaimerType, bool fromFile) {
  const bool longText = length > kLongestLabelText;
  // Worked example: 600 characters from a file with type 0 go to the TextBox. The same length
  // inline with type 0 goes to the Label, and a short inline text goes to the TextBox only for
  // type 1.
  if (fromFile) return disclaimerType != 0 || longText ? InformationPlace::TextBox : InformationPlace::Label;
  if (longText) return disclaimerType != 0 ? InformationPlace::TextBox : InformationPlace::Label;
  return disclaimerType == 1 ? InformationPlace::TextBox : InformationPlace::Label;
}

bool PatchAlreadyInstalled(SetupContext& ctx) {
  const SetupState& s = ctx.state;
  const ustring key = kInstalledProgramsKey + (u"\\" + PatchName(s));
  Registry& registry = ctx.os.registry;
  const RegistryView view = InstallView(s);
  // HKLM counts only for all-users installs, while HKCU counts for both all-users and current-user
  // ones. Any other scope skips both registry checks.
  if (s.InstallScope == kScopeAllUsers && registry.KeyExists(RootKey::LocalMachine, key, view)) return true;
  if ((s.InstallScope == kScopeAllUsers || s.InstallScope == kScopeCurrentUser) &&
      registry.KeyExists(RootKey::CurrentUser, key, view))
    return true;
  // Patches in the 5.x format are also looked up in qelpatch.dat in the found folder.
  return !s.FoundVersionFolder.empty() && s.Patch5xFormatFlag &&
         IsPatchInstalled(ctx, RemoveTrailingBackslash(s.FoundVersionFolder) + u"\\qelpatch.dat", Trim(PatchName(s)));
}

PatchScreen PlanPatchScreen(SetupContext& ctx) {
  const SetupState& s = ctx.state;
  // Already installed is checked before nothing found, so a patch that is installed shows text 54
  // even without a found version.
  if (PatchAlreadyInstalled(ctx)) return EndingScreen(s, kTextAlreadyInstalled);
  if (s.FoundVersionText.empty()) return EndingScreen(s, kTextNothingFound);
  PatchScreen screen;
  screen.caption = PatchName(s);
  screen.descriptionTitle = LangText(s, kTextDescription);
  ustring removal = LangText(s, s.UninstallerFileName.empty() ? kTextNotRemovable : kTextRemovable);
  ustring apply = ReplaceAll(LangText(s, kTextApplyTo), u"%1", s.FoundVersionText) + u" " + removal;
  // When PatchInfo has text it fills the information area and the apply-to line moves to the
  // instructions. Otherwise the apply-to line is the information.
  screen.descriptionVisible = !Trim(s.PatchInfo).empty();
  screen.information = screen.descriptionVisible ? s.PatchInfo : apply;
  screen.instructions = screen.descriptionVisible ? apply : ustring();
  return screen;
}

void StartPatchUnattended(UiContext& ctx, PatchWindows& windows) {
  SetupState& s = ctx.state;
  if (PatchAlreadyInstalled(ctx)) {
    if (s.IsSilent()) WriteSilentError(ctx, u"This update patch appears to already be installed.", LangText(s, 54));
    EndSetupWith(s, kAlreadyInstalledExitCode);
  }
  if (s.FoundVersionText.empty()) {
    // A deployment tool reads why in the silent error file.
    if (s.IsSilent()) WriteSilentError(ctx, u"Nothing found to update/patch.", LangText(s, kTextNothingFound));
    EndSetupWith(s, kNothingToPatchExitCode);
  }
  ApplyPatch(ctx, windows);
  EndSetup(s);  // not reached: Next ends Setup
}

void ApplyPatch(UiContext& ctx, PatchWindows& windows) {
  SetupState& s = ctx.state;
  // InstallSucceeded is set before any dialog, so a second Next, or a Cancel while applying, sees
  // it and returns.
  if (s.InstallSucceeded) return;
  s.InstallSucceeded = true;
  s.InstallRunning = false;
  // Quiet runs skip the information dialog, so an unattended patch never waits on agreement.
  if (s.Quiet == QuietMode::Interactive)
    if (std::optional<InformationDialogPlan> information = PlanInformation(ctx))
      if (!windows.ShowInformation(*information)) EndCancelled(ctx);
  if (!ApplyToFoundInstallation(ctx, windows)) {
    // Nothing was applied, and the user was told why: no success message.
    if (s.ExitCode == 0) s.ExitCode = kPatchErrorExitCode;
    EndSetup(s);
  }
  CloseLog(ctx);
  FinishLog(ctx);
  s.MessageText = LangText(s, kTextInstalled);
  if (s.RestartRequired) {
    // The restart line is put in front of the installed text, separated by CRLF.
    s.MessageText = LangText(s, kTextRestart) + u"\r\n" + s.MessageText;
    s.RestartOffer = true;
  }
  bool restartPending = false;
  if (s.Quiet != QuietMode::Interactive) {
    if (s.RestartRequired) {
      // With /IU or /NORESTART Setup does not restart and ends with 3010; without them a quiet run
      // restarts Windows itself.
      if (HasSwitch(s, u"/IU") || HasSwitch(s, u"/NORESTART"))
        restartPending = true;
      else
        RestartWindows(ctx);
    }
  } else {
    // OK restarts Windows unless the user ticks "do not restart".
    ctx.ui.notice.MsgBoxCustom(s, NoticeButtons::Ok);
  }
  // RestartOffer is cleared once the message has been shown or skipped.
  s.RestartOffer = false;
  if (restartPending) EndSetupWith(s, kRestartPendingExitCode);
  EndSetup(s);
}

void CancelPatch(UiContext& ctx, bool closeBox) {
  SetupState& s = ctx.state;
  if (s.InstallSucceeded) return;
  DiscardLog(ctx);
  // Cancel always sets 22. The close box sets 22 only when no exit code was set earlier, so an
  // earlier failure's code survives closing the window.
  if (!closeBox || s.ExitCode == 0) s.ExitCode = kCancelledExitCode;
  EndSetup(s);
}

}  // namespace qel
