#pragma once
// The programs of the RUNPROGRAMS section: their line syntax and their run
// near the end of the installation. The UNINSTALLRUNPROGRAMS lines share the
// syntax but run at uninstall; Setup only keeps them.
#include "core/setup_context.h"

namespace qel {

// One RUNPROGRAMS line: the command before the first "<NOWAIT>" or
// "<NARUNASNA>" tag (either order, any case), the tags' flags, and "\x"
// made "x" (a file of the Setup folder; "\\server" stays).
RunProgramItem ParseRunProgramLine(const ustring& line);

// Reads the lines strictly between the markers on lines `startLine` and
// `endLine` (1-based) into RunProgramItems: one item per line that is not
// blank, in line order; "<UPGRADEFOLDER>" lines are left out when no earlier
// version's folder applies.
void ParseRunProgramsSection(SetupContext& ctx, int startLine, int endLine);

// The UNINSTALLRUNPROGRAMS lines, trimmed, into UninstallRunLines.
void ParseUninstallRunProgramsSection(SetupContext& ctx, int startLine, int endLine);

// Runs every item in order, each from its own folder: the logged-on user's
// items (with "<NARUNASNA>" when an administrator installs on a standard
// user's behalf) under that user's token, console programs hidden, waiting
// where the item says. Each start is logged with its outcome; exit codes are
// not judged (3010 still asks for a restart).
void ProcessRunProgramItems(SetupContext& ctx);

}  // namespace qel
