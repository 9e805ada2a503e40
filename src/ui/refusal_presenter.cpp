/*
 * Shows a refusal in the form the run mode needs: the silent error file when nobody watches,
 * otherwise an error box or the notice dialog. It also records the message and exit code in the
 * state and, when the log is open, in the log. RunPresentingRefusals catches SetupRefused from
 * work and turns it into a shown refusal that ends Setup.
 */
#include "ui/refusal_presenter.h"

#include "core/end_setup.h"
#include "core/log_writer.h"
#include "core/switches.h"

namespace qel {

namespace {

// The run mode is read with the settings; a refusal before that (an
// unreadable definition, missing sections) still sees the switches.
bool NobodyWatches(const SetupState& s) {
  return s.IsSilent() || QuietModeFromSwitches(s.CommandLine) == QuietMode::Silent;
}

}  // namespace

void PresentRefusal(UiContext& ctx, const Refusal& r) {
  SetupState& s = ctx.state;
  s.MessageText = r.message;
  s.ExitCode = r.exitCode;
  if (s.LogOpen) {
    WriteLogLine(ctx, u" - " + r.message);
    // The line is flushed at once because Setup may end right after the refusal.
    FlushLog(ctx);
  }
  // The welcome fade timer is stopped so it does not keep running while the refusal is shown or
  // Setup ends.
  ctx.ui.welcome.SetFadeTimer(false);
  if (NobodyWatches(s)) {
    WriteSilentError(ctx, r.shortText, r.detail);
    return;
  }
  if (r.window == RefusalWindow::ErrorBox)
    ctx.os.dialogs.MessageBox(r.message, u"Error", MessageBoxIcon::Error);
  else
    ctx.ui.notice.MsgBoxCustom(s, NoticeButtons::Ok);
  // The follow-up box is shown after the first window is answered, and only in watched runs.
  if (!r.followUpBox.empty()) ctx.os.dialogs.MessageBox(r.followUpBox, u"Error", MessageBoxIcon::Error);
}

void StopSetup(UiContext& ctx, const Refusal& refusal) {
  PresentRefusal(ctx, refusal);
  EndSetup(ctx.state);
}

void RunPresentingRefusals(UiContext& ctx, const std::function<void()>& work) {
  try {
    work();
  } catch (const SetupRefused& refused) {
    StopSetup(ctx, refused.refusal);
  }
}

void NoticeUnlessSilent(UiContext& ctx, const ustring& message) {
  if (ctx.state.IsSilent()) return;
  ctx.state.MessageText = message;
  ctx.ui.notice.MsgBoxCustom(ctx.state, NoticeButtons::Ok);
}

}  // namespace qel
