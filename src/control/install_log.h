#pragma once
// The install log as the rest of the engine writes to it.
#include "control/setup_context.h"

namespace qel {

// Appends the system date and time and `text` as one line; nothing happens
// while no log is open.
void WriteLogLine(SetupContext& ctx, const ustring& text);
void WriteLogEmptyLine(SetupContext& ctx);

}  // namespace qel

namespace qel {

// Creates the install log file (ends Setup with exit code 6 when no folder
// takes it), writes its header and closes it.
bool CreateLog(SetupContext& ctx);
// mode 0: normal header; -1: the diagnostic header.
void WriteLogHeader(SetupContext& ctx, int mode);
void CloseLog(SetupContext& ctx);

}  // namespace qel
