#pragma once
// The check the packing command makes before it ships a definition: the
// steps with which Setup reads its definition and refuses a faulty one.
#include <cstdint>
#include <vector>

#include "control/setup_context.h"

namespace qel {

// What Setup knows before it reads its definition: this Windows and the
// language texts.
void PrepareDefinitionCheck(SetupContext& ctx);

// Reads `bytes` as Setup reads its definition (container, text, the
// conditions for this Windows), locates the sections, runs the first parse,
// resolves the folders and path keywords and runs the second parse with the
// item sections. Returns 0 when Setup would go on, else the exit code Setup
// ends with; the messages reach ctx.ui and ctx.os.dialogs as in Setup.
int CheckDefinition(SetupContext& ctx, const std::vector<uint8_t>& bytes);

}  // namespace qel
