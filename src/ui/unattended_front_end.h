#pragma once
// Starting the installation once the folder is chosen, and the front end of
// passive and silent runs, which starts it without showing a form.
#include "ui/ui_context.h"

namespace qel {

// Checks and prepares the chosen folder (ProgramFolder), runs the
// installation driver and returns whether it finished. A quiet run that
// cannot go on is refused with its exit code.
bool StartInstallation(UiContext& ctx);

// After a finished quiet run: a pending restart gives exit code 3010 with
// "/NORESTART" or "/IU", else Windows restarts; without a restart the
// program to open at the end is opened unless "/NOAUTORUN". Ends Setup.
[[noreturn]] void EndQuietRun(UiContext& ctx);

// The front ends without windows: unattended runs install through
// StartInstallation, or apply a patch (ui/patch/patch_front_end.h).
class UnattendedFrontEnds final : public FrontEnds {
 public:
  void Attach(UiContext& ctx) { ctx_ = &ctx; }
  bool Show(FrontEndForm) override { return false; }
  bool StartUnattended(FrontEndForm form) override;

 private:
  UiContext* ctx_ = nullptr;
};

}  // namespace qel
