#pragma once
// Whether Setup can write into a folder.
#include "core/setup_context.h"

namespace qel {

// The probes: kProbeAccount is what the account checks ask for and is a real
// write test as well (the file test): a folder that merely exists says
// nothing about whether this user may install into it.
inline constexpr int kProbeAccount = 0, kProbeFolder = 1, kProbeFile = 2, kProbeFolderAndFile = 3;

// kProbeFolder: a folder can be created in it; kProbeFile: a file can be
// created in it; kProbeFolderAndFile: both (a drive root is tested with
// kProbeFolder only).
// A missing folder is tested by creating its outermost missing level, which
// is removed again like every probe.
bool TestWriteAccess(SetupContext& ctx, const ustring& folder, int mode);

}  // namespace qel
