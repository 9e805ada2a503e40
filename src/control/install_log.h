#pragma once
// The install log: one plain-text file per run, with a header describing the
// computer, the accounts and the decisions, then one line per event.
#include "core/log_writer.h"
#include "core/setup_context.h"

namespace qel {

// Finds a folder for the log and creates it; ends Setup with exit code 6
// when none takes it.
bool CreateLog(SetupContext& ctx);
// The install header, or the short header of diagnostic and stop logs.
inline constexpr int kInstallHeader = 0, kShortHeader = -1;
void WriteLogHeader(SetupContext& ctx, int mode);
// Flushes the log and removes Setup's temporary working files.
void CloseLog(SetupContext& ctx);
// After a successful install: keeps the log in the install folder or deletes it.
void FinishLog(SetupContext& ctx);
// After a cancelled or failed interactive install: deletes the log.
void DiscardLog(SetupContext& ctx);
// Writes the install log, or a short note when none was made, and the exit
// code to the path "/LOG=" named (see RequestedLogPath).
void CopyLogToRequestedPath(SetupContext& ctx);
// A one-shot log that explains why Setup stopped.
void WriteStopLog(SetupContext& ctx, const ustring& text);

// Name of the log once kept in the install folder.
ustring KeptLogName(const SetupState& state);

}  // namespace qel
