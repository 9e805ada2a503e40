#pragma once
// The definition's sections that only matter at uninstall: UNINSTALLFILES
// (files to remove besides the installed ones, and KEEP: files never to
// remove) and UNINSTALLREGISTRY (registry lines the uninstaller carries out).
#include "core/setup_context.h"

namespace qel {

inline constexpr size_t kMaxKeptFiles = 10;

// Fills ExtraUninstallFiles and KeptFiles. More than ten KEEP: lines, or a
// wildcard in one, is a definition error (exit code 2).
void ParseUninstallFilesSection(SetupContext& ctx, int startLine, int endLine);

// Fills UninstallRegistryStatements: from each line, the text from each of
// DELETEKEY:, SETKEYVALUE:, DELETEVALUE:, CREATEKEY: (in that order) to the
// line's end.
void ParseUninstallRegistrySection(SetupContext& ctx, int startLine, int endLine);

}  // namespace qel
