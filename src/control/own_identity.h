#pragma once
// Setup's own path, version and title.
#include "core/setup_context.h"

namespace qel {

// The version compiled into this program, used when its version resource
// cannot be read.
inline constexpr int kBuiltInVersionMajor = QEL_SETUP_VERSION_MAJOR, kBuiltInVersionMinor = QEL_SETUP_VERSION_MINOR,
                     kBuiltInVersionRevision = QEL_SETUP_VERSION_PATCH;

void ReadOwnPathAndVersion(SetupContext& ctx);
// RuntimeVersionText for the log header.
void SetRuntimeVersionText(SetupContext& ctx);
// The window title from the program's FileDescription.
void SetApplicationTitle(SetupContext& ctx);

}  // namespace qel
