/*
 * Drives the welcome form from its load to the front end. FormLoad runs the load steps, then
 * either shows the welcome caption and leaves the fade and start timers to call InitialLoad and
 * ChooseFrontEnd, or calls both at once. Refusals are presented through RunPresentingRefusals;
 * Guarded turns any other exception into a refusal with exit 28 for the initial load or 21 for the
 * front end. ChooseFrontEnd settles the install type and opens the patch or wizard form, ending
 * Setup when none loads.
 */
#include "control/startup.h"

#include <exception>

#include "control/install_log.h"
#include "control/startup_steps.h"
#include "install/run_program.h"
#include "core/end_setup.h"
#include "core/switches.h"
#include "i18n/language.h"
#include "ui/refusal_presenter.h"

namespace qel {

namespace {

constexpr int32_t kFrontEndErrorExitCode = 21;
constexpr int32_t kInitialLoadErrorExitCode = 28;
constexpr char16_t kFrontEndErrorMessage[] =
    u"ERROR: An unknown serious error occurred which prevents Setup from launching.  This program cannot be "
    u"installed on your computer. Error: ";
constexpr char16_t kInitialLoadErrorMessage[] =
    u"An unknown error occurred in the initial loading of Setup. The program cannot be installed. Error: ";

}  // namespace

int WelcomeCaptionPointSize(const ustring& caption) {
  size_t longest = 0;
  // Each character counts twice, e.g. a longest trimmed line of 30 characters gives 60, hence 18
  // points.
  for (const ustring& line : Split(caption, u'\n')) longest = std::max(longest, TrimRight(line).size() * 2);
  if (longest > 63) return 16;
  if (longest > 55) return 18;
  if (longest > 46) return 20;
  return 24;
}

void Startup::Guarded(const ustring& message, int32_t exitCode, const std::function<void()>& work) {
  RunPresentingRefusals(ctx_, [&] {
    try {
      work();
    } catch (const std::exception& error) {
      // The exception says what went wrong; the system's last error number
      // would belong to whatever call happened to fail before it.
      Refuse(message + FromUtf8(error.what()) + u".", u"", exitCode);
    }
  });
}

void Startup::FormLoad() {
  RunPresentingRefusals(ctx_, [&] { RunSteps(ctx_, LoadSteps(), false); });
  Guarded(kFrontEndErrorMessage, kFrontEndErrorExitCode, [&] { ShowWelcomeOrStart(); });
}

void Startup::ShowWelcomeOrStart() {
  SetupState& s = ctx_.state;
  ctx_.ui.welcome.SetFadeTimer(true);
  if (s.Quiet == QuietMode::Interactive && s.ShowWelcome) {
    ustring name = s.ProgramName + (s.WelcomeVersion ? s.ProgramVersion : ustring());
    // %1 in the caption becomes a line break and the program name, with the version appended when
    // WelcomeVersion is set. The fade timer stays on and carries on through OnFadeTick.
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
  // Red 0 marks the first tick and sets the start colour. Each tick red drops 15 while above 110,
  // green 10 while at least 160, blue rises 2; after 11 ticks the colour is 96,158,237 and the
  // start timer takes over.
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
  // The start timer fires once; InitialLoad is guarded on its own (exit 28), then the front end
  // (exit 21).
  ctx_.ui.welcome.SetStartTimer(false);
  InitialLoad();
  Guarded(kFrontEndErrorMessage, kFrontEndErrorExitCode, [&] { ChooseFrontEnd(true); });
}

void Startup::InitialLoad() {
  Guarded(kInitialLoadErrorMessage, kInitialLoadErrorExitCode,
          [&] { RunSteps(ctx_, InitialLoadSteps(), false); });
}

void Startup::ChooseFrontEnd(bool deferred) {
  SetupState& s = ctx_.state;
  if (s.InstallType == u"Patch") {
    if (deferred || s.Quiet == QuietMode::Interactive) {
      formLoaded_ = ctx_.ui.frontEnds.Show(FrontEndForm::Patch);
    } else {
      ctx_.ui.welcome.Unload();
      formLoaded_ = ctx_.ui.frontEnds.StartUnattended(FrontEndForm::Patch);
    }
    if (!formLoaded_) EndSetup(s);
    return;
  }
  // These types become Patch or Application here, after the patch branch above, so they go on to
  // the wizard form below; UpgradeOnly with no earlier version found is refused with exit 20.
  if (s.InstallType == u"ApplicationWithUpgradeSupport")
    s.InstallType = s.FoundVersionText.empty() ? u"Application" : u"Patch";
  if (s.InstallType == u"UpgradeOnly") {
    if (s.FoundVersionText.empty()) {
      Refusal refusal = MakeRefusal(
          LangText(s, 52),
          u"Error: No previous installation could be found to upgrade. This installation is an upgrade for prior "
          u"versions and no such version could be found.",
          20);
      Refuse(std::move(refusal));
    }
    s.InstallType = u"Patch";
  }
  if (IsDiagnosticRun(s)) WriteDiagnosticLogAndEnd();
  if (s.Quiet == QuietMode::Interactive) {
    // An interactive run shows a form only for WIZARD1 to WIZARD3; any other GUI type leaves
    // formLoaded_ as it was.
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
  CreateLog(ctx_);
  WriteLogHeader(ctx_, kInstallHeader);  // in a diagnostic run: the marker and the DLL block
  CloseLog(ctx_);
  ustring notepad = s.SystemFolder + u"\\notepad.exe";
  // Both paths are quoted so spaces survive; without notepad in the system folder the log is only
  // written.
  if (ctx_.os.files.FileExists(notepad)) StartForTheUser(ctx_, u"\"" + notepad + u"\" \"" + s.LogFilePath + u"\"");
  EndSetup(s);
}

}  // namespace qel
