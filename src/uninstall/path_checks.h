#pragma once
// The uninstaller acts only on full, canonical paths, and never through a
// junction or symbolic link: a line of the uninstall data such as
// "C:\Users\Public\Evil\..\..\..\Windows\victim.txt", or a folder on the
// way that someone turned into a link to another place, would otherwise
// lead it outside what the installation made.
#include <map>
#include <optional>

#include "platform/platform.h"

namespace qel {

// FILE_ATTRIBUTE_REPARSE_POINT: a junction, a symbolic link or another
// reparse point (what GetFileAttributesW reports for the link itself).
inline constexpr uint32_t kReparsePointAttribute = 0x400;

// The canonical form of a full path ("C:\..." or "\\server\share\..."):
// "/" read as "\", doubled separators and "." segments dropped, trailing
// dots and blanks of each name removed (as Windows does when it opens the
// path). nullopt, with the reason in `why`, for a relative path, a drive or
// share root, a ".." segment (or another name of dots and blanks only), the
// device and long-path forms ("\\.\", "\\?\"), and characters Windows does
// not allow in names.
std::optional<ustring> CanonicalPath(const ustring& path, ustring& why);

// Admits the paths the uninstaller changes: canonical, and with no folder
// on the way that is a reparse point. Remembers what it learnt of each
// folder.
class PathGuard {
 public:
  explicit PathGuard(FileSystem& files) : files_(files) {}
  // The canonical path, or nullopt with the reason in `why`.
  std::optional<ustring> Admit(const ustring& path, ustring& why);

 private:
  bool IsReparsePoint(const ustring& folder);

  FileSystem& files_;
  std::map<ustring, bool> reparse_;  // by upper-cased folder
};

}  // namespace qel
