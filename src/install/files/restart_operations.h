#pragma once
// File operations Windows carries out at the next restart: a file moved
// over one that was in use, a folder deleted once nothing holds it. Windows
// keeps them in the Session Manager's PendingFileRenameOperations value,
// pairs of a source and a target ("!" in front: replace an existing file;
// empty: delete the source), each path in its NT form ("\??\C:\...").
#include "core/setup_context.h"

namespace qel {

inline constexpr char16_t kSessionManagerKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
inline constexpr char16_t kPendingRenamesValue[] = u"PendingFileRenameOperations";

// The short (8.3) form of an existing path; empty when there is none.
ustring GetShortPath(SetupContext& ctx, const ustring& path);

// The installed file a move at the restart replaces, as the uninstaller
// reads it.
struct ReplacedAtRestart {
  ustring path;  // empty for a deletion
  bool listed = false;  // the uninstaller takes the file
  // With the bitness and registration marks (`is64Bit` also says which
  // system folder a path in it means).
  bool marked = false, is64Bit = false, register_ = false;
};

// Registers the move of `source` over `target` at the next restart (an empty
// `target` deletes `source` then), as the run's redirection and the Windows
// version require, journaled first so that a reversal takes it back. False
// when Windows refused (the record is then abandoned) or the platform
// registers nothing.
bool ReplaceFileAtReboot(SetupContext& ctx, const ustring& source, const ustring& target,
                         const ReplacedAtRestart& replaced = {});

// Takes every operation on `source` (in its long or short form) out of
// Windows' list. False only when the list could not be written back.
bool CancelRestartOperations(SetupContext& ctx, const ustring& source);

// The operations now pending, as source and target pairs without the NT
// prefix (the target keeps its "!"); for the log and the tests.
std::vector<std::pair<ustring, ustring>> PendingRestartOperations(SetupContext& ctx);

}  // namespace qel
