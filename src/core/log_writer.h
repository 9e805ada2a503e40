#pragma once
// Writing lines to the install log. The lines are buffered and written at a
// flush; the log file itself is made and closed by the install log of the
// startup (control/install_log.h).
#include "core/setup_context.h"

namespace qel {

// Event line: the system's short date and long time, then `text` (texts of
// steps begin with " - "). Nothing happens while no log is open.
void WriteLogLine(SetupContext& ctx, const ustring& text);
// A header or detail line without date.
void WriteLogPlain(SetupContext& ctx, const ustring& text);
void WriteLogEmptyLine(SetupContext& ctx);
// Writes the buffered lines to the file. Called before anything that may end
// the process without unwinding (running other programs, restarting). When
// the file cannot be written the lines stay buffered for the next flush and
// the result is false: the caller decides whether that fails its step.
bool FlushLog(SetupContext& ctx);

void WriteCriticalErrorBlock(SetupContext& ctx, long errorNumber, const ustring& description);

}  // namespace qel
