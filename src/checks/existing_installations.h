#pragma once
// Earlier installations of the product, found in Windows' list of installed
// programs, and what they make of this run: a fresh install, an upgrade or
// patch of one of them, or a stop because the same or a newer version is
// there. The chosen one is kept in the state record (FoundVersionText,
// FoundVersionFolder and the other Found... fields).
#include <cstdint>
#include <vector>

#include "ui/ui_context.h"

namespace qel {

// At most this many entries are kept from one search.
inline constexpr size_t kMaxFoundInstallations = 39;

// One installed-programs entry that may be an earlier install.
struct FoundInstallation {
  RegistryView view = RegistryView::Bits32;
  RootKey root = RootKey::LocalMachine;
  bool impersonated = false;  // read from the logged-on user's hive
  ustring keyName, displayName, displayVersion;
  ustring uninstallCommand, quietUninstallCommand;
  bool own = false;  // made by this tool: its command names a QELun*.dat
  ustring uninstallFilePath, uninstallerPath;  // own entries only
  int installMode = -1;                        // -1 unknown
  ustring installUser, loggedOnUser;
  ustring installFolder;
  bool PerUser() const { return root == RootKey::CurrentUser; }
};

// The two paths of an own entry's uninstall command: the uninstaller (up to
// and including ".exe") and its uninstall definition file (the rest). Setup
// writes both quoted; older entries have them bare. Quotes are removed.
struct OwnUninstallCommand {
  ustring uninstallerPath, uninstallFilePath;
};
bool IsOwnUninstallCommand(const ustring& command);
OwnUninstallCommand SplitOwnUninstallCommand(const ustring& command);

// Appends the entries whose DisplayName begins with `name` (not patch
// entries, which hold "- UPDATE: "), with an uninstall command and an
// install folder that exists (and, for own entries, their uninstall
// definition file). `exactKey` reads only the key named `name`; `ownOnly`
// drops entries of other installers.
void FindInstalledVersions(SetupContext& ctx, std::vector<FoundInstallation>& found, const ustring& name,
                           bool exactKey, bool ownOnly);

// A standard-user install (install modes 101 and 102).
bool IsStandardUserInstall(const SetupState& state);

// Whether an entry counts for this install: a per-machine entry counts for a
// standard-user install only when it was made for this user.
bool CountsForThisInstall(const SetupState& state, const FoundInstallation& entry);

// Seconds to wait for an uninstaller to finish, by the size in bytes of the
// uninstall definition file it works through.
int UninstallWaitLimitSeconds(uint64_t uninstallFileBytes);

// Searches, decides and keeps the chosen earlier installation; may remove
// the same version (when the user agrees) and search again. Throws a
// refusal when Setup cannot go on.
void DetectExistingInstallations(UiContext& ctx);

// Reads NAME:, REMPROGFOLDER: and ACCESSOFFICEFIRSTRUNADDED: from the
// chosen installation's uninstall definition file (up to "</PROGRAMINFO>").
// Refuses (exit code 8) when it holds no NAME:.
void ReadOldUninstallInfo(SetupContext& ctx);

}  // namespace qel
