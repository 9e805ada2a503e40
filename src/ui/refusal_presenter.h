#pragma once
// The one place that shows a refusal: in the notice dialog or an error box
// for interactive and passive runs; for silent runs, which nobody watches and
// which must never wait on a dialog, in the silent error file. The log gets
// the message whenever it is open.
#include <functional>

#include "core/refusal.h"
#include "ui/ui_context.h"

namespace qel {

// Shows `refusal` as the run mode asks and sets ExitCode; returns.
void PresentRefusal(UiContext& ctx, const Refusal& refusal);

// Presents `refusal` and ends Setup with its exit code.
[[noreturn]] void StopSetup(UiContext& ctx, const Refusal& refusal);

// Runs `work`; a refusal thrown inside is presented and ends Setup.
void RunPresentingRefusals(UiContext& ctx, const std::function<void()>& work);

// Shows a notice with OK unless the run is silent.
void NoticeUnlessSilent(UiContext& ctx, const ustring& message);

}  // namespace qel
