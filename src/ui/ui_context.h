#pragma once
// The context of the layers that own windows (the startup sequence, the
// front ends, the installation driver): the engine's context and the windows.
#include "core/setup_context.h"
#include "ui/setup_ui.h"

namespace qel {

struct UiContext : SetupContext {
  SetupUi& ui;
};

}  // namespace qel
