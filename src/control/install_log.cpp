#include "control/install_log.h"

namespace qel {

// The log file itself arrives with the log writer; until then the lines of
// a run that has no open log are dropped, as they are before CreateLog.
void WriteLogLine(SetupContext& ctx, const ustring& text) {
  if (!ctx.state.LogOpen) return;
}

void WriteLogEmptyLine(SetupContext& ctx) {
  if (!ctx.state.LogOpen) return;
}

}  // namespace qel

namespace qel {

bool CreateLog(SetupContext& ctx) { return false; }
void WriteLogHeader(SetupContext& ctx, int mode) {}
void CloseLog(SetupContext& ctx) { ctx.state.LogOpen = false; }

}  // namespace qel
