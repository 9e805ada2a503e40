#pragma once
// A patch added a run line to the patched version's uninstall data so that
// the version's uninstall removes the patch too. A patch removed on its own
// takes that line out again: its uninstall data's name would otherwise stay
// there, and the version's uninstall would one day carry out whatever file
// (another product's) takes that free name in the same folder.
#include <vector>

#include "core/setup_context.h"

namespace qel {

// `lines` without the RUNPROGRAMS lines that run the uninstall of
// `definitionPath` (quoted, or followed by a switch); `removed` counts them.
// A section left empty goes too, with the empty line after it: both came
// with the patch.
std::vector<ustring> WithoutPatchRunLines(const std::vector<ustring>& lines, const ustring& definitionPath,
                                          int& removed);

// Takes the patch's run line out of `patchedDataPath` (the uninstall data
// file beside the patch's own, in `programFolder`), in its own encoding and
// attributes, and gives the entries that vouch for that file the new
// checksum. A file elsewhere, gone, or not the one Setup wrote is left as it
// is (logged). False when the line is there and could not be taken out.
bool RemovePatchRunLine(SetupContext& ctx, const ustring& patchedDataPath, const ustring& definitionPath,
                        const ustring& programFolder);

}  // namespace qel
