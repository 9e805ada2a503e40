#pragma once
// The qelun method of an upgrade: a kept file whose place does not change
// stays where it is while the earlier version is removed, because the
// earlier uninstall definition files are edited not to remove it
// (qelun_edit.h), and the new installation lists it instead. The working
// files are Setup's own, in its own temp folder: the edited copies
// "qelun-aff-<n>.dat" and their originals "qelun-aff-<n>.bak", the lines
// taken over "qelun-if.dat" and the earlier created folders "qelun-cf.dat".
//
// In an upgrade run, in this order:
//   1. UpgradeTheFilesNoRemove: decides each item's mode; before any saving.
//   2. UpgradeOverwriteQELUNS: puts the edited files in place. Its fallback
//      leaves the items to the temp method, so it must come before the
//      items of modes 0 and 2 are saved (SaveUpgradeFiles), and before the
//      earlier uninstaller starts.
//   3. AdoptEarlierCreatedFolders: after the earlier version was removed.
//   4. TakeOverQelunLines: after the new files were copied.
#include "core/setup_context.h"

namespace qel {

inline constexpr char16_t kQelunTakenOverFile[] = u"qelun-if.dat";
inline constexpr char16_t kQelunCreatedFoldersFile[] = u"qelun-cf.dat";

// Leaves to the temp method (mode 2) the items an install item may write
// over, and all with UPGRADEFORCECOPY: or UPGRADELEAVEOLD:; marks the items
// that stay in place (mode 3) and edits the earlier uninstall definition
// files for them (those that could be edited become mode 1, see
// qelun_edit.h). An unexpected failure leaves every item to the temp method.
void UpgradeTheFilesNoRemove(SetupContext& ctx);

// Replaces each earlier uninstall definition file that has an edited copy
// by it, journaled first with its unedited copy, and sets the checksum its
// installed-programs entries keep of it to the edited file's, so that its
// uninstaller accepts it. On any failure every file and checksum is put
// back, every item gets mode 2 and the result is false.
bool UpgradeOverwriteQELUNS(SetupContext& ctx);

// Lists the folders the earlier version created that are still there (they
// hold kept files) among this installation's created folders.
void AdoptEarlierCreatedFolders(SetupContext& ctx);

// For the items left in place (modes 1 and 3): their folders become this
// installation's created folders (a tree's with every folder below), and
// the lines taken over from the earlier uninstall data join its installed
// files. The working files are deleted; errors are ignored.
void TakeOverQelunLines(SetupContext& ctx);

}  // namespace qel
