#pragma once
// The shell's folder browser, as the wizard's "Change" opens it.
#include <optional>

#include "platform/win32/windows_api.h"
#include "common/text.h"

namespace qel::win32 {

// The browser, starting at `start`, with a box for typing a path: a folder
// that does not exist yet can be named (the wizard then asks whether to
// create it). None when cancelled.
std::optional<ustring> BrowseForFolder(HWND owner, const ustring& start, const ustring& caption);

}  // namespace qel::win32
