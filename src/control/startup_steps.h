#pragma once
// The steps of Setup's startup, by name and in order. Setup runs all of them;
// the packing command runs the ones that read and judge the definition, the
// same functions in the same order, so that it refuses exactly what Setup
// refuses. A step that cannot go on throws a refusal (core/refusal.h).
#include <vector>

#include "ui/ui_context.h"

namespace qel {

// Which runs take a step.
enum class StepUse {
  SetupOnly,        // this computer, the windows, the command line
  SetupAndPacking,  // reading and judging the definition
};

struct StartupStep {
  const char* name;
  StepUse use;
  void (*run)(UiContext& ctx);
};

// From the start to the welcome window: Windows, the language, the command
// line, the definition and what the run needs before it shows.
const std::vector<StartupStep>& LoadSteps();
// The initial load: checks, the install mode, folders and the second parse
// of the definition, up to the program folder.
const std::vector<StartupStep>& InitialLoadSteps();

// Runs the steps in order; with `packingOnly` only those the packing command
// takes. Warnings the steps leave in PendingNotices are shown after each step
// unless the run is silent.
void RunSteps(UiContext& ctx, const std::vector<StartupStep>& steps, bool packingOnly);

// The packing command's check: every packing step of both lists, the
// definition read from the program's data resource 17. Returns 0
// when Setup would go on, else the exit code Setup would end with; the
// refusal has been presented through ctx.ui.
int CheckDefinitionLikeSetup(UiContext& ctx);

}  // namespace qel
