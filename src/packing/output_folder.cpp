/*
 * Turns the facts gathered about a packing's output folder into one plan, checked in order: a file
 * or a non-empty folder without a packed Setup.exe is refused, and a missing or empty folder is
 * written into. An earlier packing is replaced only with overwrite, and only when it is neither a
 * drive's root nor holds the sources.
 */
#include "packing/output_folder.h"

namespace qel {

OutputFolderDecision DecideOutputFolder(const OutputFolderFacts& f, bool overwrite, const ustring& folder) {
  using Plan = OutputFolderPlan;
  ustring named = u"the output folder " + folder;
  if (f.exists && !f.isFolder) return {Plan::Refuse, folder + u" is a file, not a folder: name a new folder."};
  if (!f.exists || f.empty) return {Plan::Write, u""};
  if (!f.holdsPackedSetup)
    return {Plan::Refuse, named + u" is not empty and holds no packed Setup.exe, so it is left as it is" +
                              (overwrite ? u" (--overwrite replaces only an earlier packing)" : u"") +
                              u": name a new or empty folder."};
  if (!overwrite)
    return {Plan::Refuse, named +
                              u" holds an earlier packing: delete that folder, or pass --overwrite to "
                              u"replace its contents."};
  // Reached only for a replace: an empty root, or an empty folder holding the sources, has already
  // been given Write above.
  if (f.isRoot) return {Plan::Refuse, named + u" is the root of a drive: name a folder of its own."};
  if (f.holdsSources)
    return {Plan::Refuse, named +
                              u" holds the payload folder or the definition, which replacing it would "
                              u"delete: name another folder."};
  return {Plan::Replace, u""};
}

}  // namespace qel
