#pragma once
// The saved form of permissions: for each object its exact security
// descriptor as SDDL (owner, DACL with its protection and inheritance
// flags, and whatever else was asked for). The ACL tool writes it into its
// backup files; an undo writes it back as it was.
#include <optional>
#include <vector>

#include "platform/platform.h"

namespace qel {

struct SavedSecurity {
  SecuredObject object;
  ustring sddl;
};

// A registry object named as the tool's command lines name it:
// "HKEY_LOCAL_MACHINE\SOFTWARE\X", "HKLM\SOFTWARE\X" (HKCR, HKCU, HKU, HKCC
// too). nullopt for an unknown root.
std::optional<SecuredObject> ParseRegistryObject(const ustring& name, RegistryView view);
// "C:\Data", or "HKEY_LOCAL_MACHINE\SOFTWARE\X" for a key.
ustring ObjectName(const SecuredObject& object);

// One line per object: "file", "reg32" or "reg64", the SDDL and the name,
// separated by "|" (the name last: it may hold anything but a line break).
ustring SavedSecurityLine(const SavedSecurity& saved);
std::optional<SavedSecurity> ParseSavedSecurityLine(const ustring& line);
// The lines of a saved text; false when one of them is not a saved object.
bool ParseSavedSecurity(const ustring& text, std::vector<SavedSecurity>& saved);

// Writes the saved parts back (the owner only where it changed, which may
// need a privilege the DACL does not). The Windows error, 0 when done.
uint32_t RestoreSavedSecurity(Security& security, const SavedSecurity& saved);

}  // namespace qel
