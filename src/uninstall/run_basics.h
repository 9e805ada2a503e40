#pragma once
// What every run of the uninstaller starts with, whatever it was started
// for: the facts of the computer it works on, and its log in the temp folder.
#include "core/setup_context.h"

namespace qel {

// Windows' folders and bitness into the state; on 64-bit Windows file-system
// redirection goes off, so that recorded paths name files where they really are.
void LearnTheComputer(SetupContext& ctx);

// Opens the log `title` + "-" + product name + ".txt" in the temp folder
// (UTF-16 with byte-order mark), replacing an earlier one. The product name
// comes from a file: only what a file name may hold is kept, "Unknown" when
// nothing is left.
void OpenRunLog(SetupContext& ctx, const ustring& title, const ustring& productName);

}  // namespace qel
