#pragma once
// Setup's own path, version and title.
#include "core/setup_context.h"

namespace qel {

// The version compiled into this program, used when its version resource
// cannot be read.
inline constexpr int kBuiltInVersionMajor = 1, kBuiltInVersionMinor = 0, kBuiltInVersionRevision = 0;

void ReadOwnPathAndVersion(SetupContext& ctx);
// RuntimeVersionText for the log header.
void SetRuntimeVersionText(SetupContext& ctx);
// The window title from the program's FileDescription.
void SetApplicationTitle(SetupContext& ctx);

}  // namespace qel
