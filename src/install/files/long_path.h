#pragma once
// The long-path prefix ("\\?\", "\\?\UNC\") that lets file calls go beyond
// 260 characters. Every file primitive passes its paths through here.
#include <cstddef>

#include "core/setup_state.h"

namespace qel {

// Path lengths from which the prefix is added.
constexpr size_t kLongPathFiles = 260;    // opens, deletes, folder removal, copies, moves
constexpr size_t kLongPathFolders = 248;  // folder creation (room for an 8.3 name)
constexpr size_t kLongPathAlways = 1;     // folder scans and the delete walker

// "\\?\UNC\server\share" -> "\\server\share", "\\?\C:\x" -> "C:\x".
ustring RemoveLongPathPrefix(const ustring& path);

// The prefixed form whatever the length: "\\server\..." -> "\\?\UNC\server\...",
// else "\\?\" in front. A path with the prefix already stays as it is.
ustring WithLongPathPrefix(const ustring& path);

// The form of `path` for a Windows call. A target (a path written to) gets
// the prefix only with LONGPATHINSTALL; any path only in long-path mode and
// from `minimumLength` characters on.
ustring AddLongPathPrefix(const SetupState& state, const ustring& path, bool isTarget, size_t minimumLength);

}  // namespace qel
