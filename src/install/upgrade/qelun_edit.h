#pragma once
// What becomes of the earlier version's uninstall definition files when
// kept files stay where they are: the lines that would remove them are
// taken out (the new installation lists them instead) or a KEEP: line is
// added, so that the earlier uninstaller leaves the files alone.
//
// An item "covers" a file that is its own file, or that lies in its folder
// (or below it, for a tree) with a name its pattern matches. A "*." line of
// uninstall data removes the matching files of its own folder, never below.
//   - A file line that an item covers goes ("exact match" for a single-file
//     item, "via upgrade *.something processing" for a pattern or tree).
//   - A "*." line that matches a single-file item's file stays, and a KEEP:
//     line keeps the file ("via qelun *.something processingA").
//   - A "*." line all of whose files a pattern or tree item covers (its
//     folder is the item's or, for a tree, below it, and the item's pattern
//     is "*.*" or the line's own) goes ("via both upgrade/qelun *.something
//     processingA").
//   - A "*." line that shares only some files with a pattern or tree item
//     stays; each shared file there now gets a KEEP: line ("...processingB"
//     for a pattern, "...processingC" for a tree).
// Each line that goes and each kept file is taken over by the new
// installation. An item the earlier uninstaller would still harm (a backup
// of one of its files would be put back over it) or that needs a KEEP: line
// an uninstaller before 8.2 does not know is left to the temp method (mode
// 2) and none of its lines are touched; the others become mode 1.
#include <set>
#include <vector>

#include "core/setup_context.h"
#include "install/upgrade/earlier_uninstall_files.h"

namespace qel {

struct QelunEdit {
  // Per file, its lines as its uninstaller is to get them, and whether any changed.
  std::vector<std::vector<ustring>> lines;
  std::vector<bool> changed;
  // The lines the new installation takes over (qelun-if.dat).
  std::vector<ustring> takenOver;
  // The folders the earlier installations created (qelun-cf.dat), last made first.
  std::vector<ustring> createdFolders;
};

// Edits `files` for the items of mode 3 (the ones that stay in place) and
// decides their modes; `backedUp` holds the files the earlier uninstallers
// put back from backups (PathKey). Logs each file's processing.
QelunEdit EditUninstallFiles(SetupContext& ctx, const std::vector<EarlierUninstallFile>& files,
                             const std::set<ustring>& backedUp);

}  // namespace qel
