#pragma once
// The 64-bit file-system redirection switch of the calling thread (see
// platform/bitness.h for the view it gives and the mapping).
#include "platform/win32/windows_api.h"

#include "common/text.h"

namespace qel::win32 {

// The path to hand to a file-system call for `path`: in the x86-64 build the
// redirected one while the switch is on; in the i686 build `path` itself
// (WOW64 redirects it). Every file operation of the platform passes its paths
// through here.
ustring FileSystemPath(const ustring& path);

// Switches redirection off and back on for this thread; false on failure.
bool DisableFsRedirection();
bool RevertFsRedirection();

}  // namespace qel::win32
