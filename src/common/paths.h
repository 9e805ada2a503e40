#pragma once
// Windows path texts, worked on as text (no file system involved).
#include "common/text.h"

namespace qel {

// True for "C:\...", "C:" and "\\server\..." (and the long-path forms);
// false for paths relative to a current folder.
bool IsAbsolutePath(ustring_view path);

// The path with "." segments dropped, ".." segments applied (never above the
// root), doubled separators collapsed and "/" read as "\". The root ("C:\",
// "\\server\share\", "\\?\C:\", "\\?\UNC\server\share\") is kept. So
// "C:\Windows\.\System32" and "C:\Temp\..\Windows\\System32" both give
// "C:\Windows\System32". A relative path keeps the ".." it cannot apply
// ("..\a", "C:..\a"); a final separator goes, except the root's.
ustring NormalizePath(ustring_view path);

// `path` resolved against `folder` when it is relative, then normalised; a
// path beginning with one backslash starts at the root of the folder's drive
// or share. Without a folder the path is only normalised.
ustring ResolvePath(ustring_view folder, ustring_view path);

// The text before the last backslash ("" without one) and after it (the
// whole path without one).
ustring FolderOf(ustring_view path);
ustring NameOf(ustring_view path);

}  // namespace qel
