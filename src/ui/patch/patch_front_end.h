#pragma once
// The patch front end (Patch1), apart from its windows: it takes the place
// of the wizard when the definition is a patch. One screen names the
// installation the patch applies to; Next shows the information or licence
// text when the definition has one, applies the patch under the
// "Installing" notice and ends with the outcome. Passive and silent runs
// press Next themselves.
#include "ui/ui_context.h"

namespace qel {

// Where the information dialog shows its text.
enum class InformationPlace { Label, TextBox };

// The information or licence dialog (Disclaimer).
struct InformationDialogPlan {
  ustring title;  // text 24 ("%1 License Agreement") or 25 ("%1 Information")
  ustring text;
  InformationPlace place = InformationPlace::Label;
};

// A short text goes to the label, a long one (above 525 characters) to the
// text box; DISCLAIMERTYPE: decides the rest, for a file differently than
// for an inline text.
InformationPlace PlaceInformation(size_t length, int16_t disclaimerType, bool fromFile);

// The windows of the patch front end besides the notice dialog.
class PatchWindows {
 public:
  virtual ~PatchWindows() = default;
  // Shows the dialog modally: true when the user agreed and chose to
  // install, false when they cancelled or closed it.
  virtual bool ShowInformation(const InformationDialogPlan& plan) = 0;
  // The "Installing" notice while the patch is applied.
  virtual void ShowInstallingNotice() = 0;
  virtual void HideInstallingNotice() = 0;
  // The hourglass pointer over the front end while the patch is applied.
  virtual void ShowBusy(bool busy) = 0;
};

// What the screen shows.
struct PatchScreen {
  ustring caption;            // also the title: the patch's name and version
  ustring descriptionTitle;   // text 60, or why there is nothing to apply (texts 54, 55)
  bool descriptionVisible = false;
  bool descriptionUnderlined = true;
  ustring information, instructions;
  bool nextVisible = true;    // without Next, Cancel takes its place
};

// This patch's installed-programs entry exists (for all users: under HKLM
// or HKCU; for the current user: under HKCU), or the patched program's
// qelpatch.dat lists it.
bool PatchAlreadyInstalled(SetupContext& ctx);

PatchScreen PlanPatchScreen(SetupContext& ctx);

// Passive and silent runs: Setup ends with 24 when the patch is installed
// already and with 25 when nothing was found to patch; otherwise Next.
[[noreturn]] void StartPatchUnattended(UiContext& ctx, PatchWindows& windows);

// Next: shows the information text (interactive runs), applies the patch
// to the installation found and ends Setup with the outcome: the success
// message and restart (exit code 0 or 3010), or the failure's exit code.
// Ignored (returns) once the patch is being applied.
void ApplyPatch(UiContext& ctx, PatchWindows& windows);

// Cancel and the close box: ignored once the patch is being applied;
// otherwise the log goes and Setup ends with 22 (the close box keeps an
// exit code already set).
void CancelPatch(UiContext& ctx, bool closeBox);

}  // namespace qel
