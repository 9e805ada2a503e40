#pragma once
// What every part of the engine is handed: the state record of this run, the
// platform (Windows) and the windows it drives.
#include "control/setup_state.h"
#include "platform/platform.h"
#include "ui/setup_ui.h"

namespace qel {

struct SetupContext {
  SetupState& state;
  Platform& os;
  SetupUi& ui;
};

}  // namespace qel
