#pragma once
// Making the links of the LINKS section: shortcuts through the shell link
// object, web links as .url files. Every link made is removed again at
// uninstall.
#include "core/setup_context.h"

namespace qel {

// Creates every link in line order, in the folders the locations name,
// honouring the user's choices; a link that fails is logged and counted,
// and the install goes on.
void ProcessLinks(SetupContext& ctx);

// For a patch with uninstall support: a link to the uninstaller in the
// patched program's Programs group, when that group exists.
void AddPatchUninstallLink(SetupContext& ctx);

// Writes one link file: for a web link a text file in the definition's
// encoding ([InternetShortcut], URL=, IconIndex=, IconFile=), otherwise a
// shell link whose working folder is the target's folder.
bool CreateLinkFile(SetupContext& ctx, const ustring& file, const LinkItem& link, bool web);

}  // namespace qel
