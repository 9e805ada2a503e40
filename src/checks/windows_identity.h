#pragma once
// Which Windows this is, whether the product may be installed on it, the
// 64-bit file-system redirection switch and the restart of Windows.
#include "core/setup_context.h"

namespace qel {

// Fills the Windows fields of the state (version, service pack, product
// type, bitness, display name). With OSDIAG: set, its
// "major.minor.build.servicepack.producttype.64bit" replaces what Windows
// reports (a malformed value changes only the 64-bit flag).
void IdentifyWindows(SetupContext& ctx);

// The display name of the Windows in the state, with its service pack or
// version ("Windows 10 Version 22H2", "Windows 7 SP1"); empty when unknown.
ustring WindowsDisplayName(const SetupState& state);

// Windows newer than the newest version this runtime knows (11.9).
bool IsNewerThanSupported(const SetupState& state);

// True when this Windows matches one of the comma-separated operating-system
// codes ("7SP1,XP,10SP19045,ALL32BIT", ...), as NOINSTALLOS: and the
// definition's conditions use them.
bool WindowsMatchesList(SetupContext& ctx, const ustring& commaSeparatedCodes);

// NOINSTALLOS: codes (and an IA64 processor) that exclude this Windows.
bool IsExcludedWindows(SetupContext& ctx);

// Switches 64-bit file-system redirection off / back on (this thread) and
// records it in FsRedirectionOff; false when the switch fails.
bool DisableFsRedirection(SetupContext& ctx);
bool RevertFsRedirection(SetupContext& ctx);

// Switches redirection off and on again; false when either switch fails.
bool FileSystemRedirectionWorks(SetupContext& ctx);

// Enables the shutdown privilege (NT) and restarts Windows; false when the
// privilege cannot be had or the restart is refused.
bool RestartWindows(SetupContext& ctx);

}  // namespace qel
