#pragma once
// What every part of the engine is handed: the state record of this run and
// the platform (Windows). No windows: refusals are thrown (core/refusal.h)
// and shown by the layers that own windows (ui/ui_context.h).
#include "core/setup_state.h"
#include "platform/platform.h"

namespace qel {

// A progress bar as long waits see it: a wait for a program may give one
// step of it (the removal of an old version does).
class ProgressSteps {
 public:
  virtual ~ProgressSteps() = default;
  // Advances the bar by one step.
  virtual void UpdateProgBar(SetupState& state) = 0;
  // A wait without steps (the restore point): the title says what is going
  // on and the progress displays are hidden until `waiting` ends.
  virtual void ShowWaiting(const ustring& title, bool waiting) = 0;
};

struct SetupContext {
  SetupState& state;
  Platform& os;
  // Set by the wizard while its progress bar shows; null otherwise.
  ProgressSteps* progress = nullptr;
};

}  // namespace qel
