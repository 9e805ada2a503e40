#pragma once
// The install log: one plain-text file per run, with a header describing the
// computer, the accounts and the decisions, then one line per event.
#include "control/setup_context.h"

namespace qel {

// Event line: the system's short date and long time, then `text` (texts of
// steps begin with " - "). Nothing happens while no log is open.
void WriteLogLine(SetupContext& ctx, const ustring& text);
// A header or detail line without date.
void WriteLogPlain(SetupContext& ctx, const ustring& text);
void WriteLogEmptyLine(SetupContext& ctx);
// Writes the buffered lines to the file. Called before anything that may end
// the process without unwinding (running other programs, restarting).
void FlushLog(SetupContext& ctx);

// Finds a folder for the log and creates it; ends Setup with exit code 6
// when none takes it.
bool CreateLog(SetupContext& ctx);
// mode 0: the install header; -1: the short header (diagnostic, stop logs).
void WriteLogHeader(SetupContext& ctx, int mode);
void WriteCriticalErrorBlock(SetupContext& ctx, long errorNumber, const ustring& description);
// Flushes the log and removes Setup's temporary working files.
void CloseLog(SetupContext& ctx);
// After a successful install: keeps the log in the install folder or deletes it.
void FinishLog(SetupContext& ctx);
// After a cancelled or failed interactive install: deletes the log.
void DiscardLog(SetupContext& ctx);
// A one-shot log that explains why Setup stopped.
void WriteStopLog(SetupContext& ctx, const ustring& text);

// Name of the log once kept in the install folder.
ustring KeptLogName(const SetupState& state);

}  // namespace qel
