#pragma once
// Whether Setup can write into a folder.
#include "core/setup_context.h"

namespace qel {

// mode 1: a folder can be created in it; 2: a file can be created in it;
// 3: both (a drive root is tested with 1). Mode 0 is what the account checks
// ask for and is a real write test as well (the file test): a folder that
// merely exists says nothing about whether this user may install into it.
// A missing folder is tested by creating its outermost missing level, which
// is removed again like every probe.
bool TestWriteAccess(SetupContext& ctx, const ustring& folder, int mode);

}  // namespace qel
