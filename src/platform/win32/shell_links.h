#pragma once
// Shell links (.lnk files) through the shell's link object.
#include "platform/platform.h"

namespace qel::win32 {

// Sets every field of the link object, lets it resolve its target
// (SLR_UPDATE) and saves it as `file`. True when the file was saved.
bool SaveShellLink(const ustring& file, const ShellLink& link);

}  // namespace qel::win32
