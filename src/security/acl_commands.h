#pragma once
// The ACL tool's command lines as Setup builds them from the definition's
// items, the save and restore commands around a change, and what the
// tool's exit codes mean for the log.
#include <optional>

#include "core/setup_state.h"

namespace qel {

inline constexpr char16_t kAclToolName[] = u"QEL-SetACL.exe";

bool IsCustomAclItem(const AclItem& item);
// The change is handed to the uninstaller (ACLWHEN:UNINSTALL).
bool IsUninstallAclItem(const AclItem& item);

// The account an item or right names, as passed on: the well-known groups
// (ADMINISTRATORS, USERS, EVERYONE, AUTHENTICATED USERS, GUESTS, POWER
// USERS) by their SIDs, CURRENT USER as the logged-on user's account when
// Setup installs on that user's behalf and as its own account otherwise.
ustring AclTrustee(const SetupState& s, const ustring& written);

// The tool command of an item that is not CUSTOM.
ustring AclItemCommand(const SetupState& s, const AclItem& item);

// The switch that gives the tool the registry and file-system view of a
// 64-bit program, when the product is one (or ACLFORCE64USE asks for it):
// " -view 64", else empty.
ustring AclToolViewSwitch(const SetupState& s);

// The command runs as the logged-on user (it names HKEY_CURRENT_USER while
// Setup works on behalf of that user).
bool RunsAsLoggedOnUser(const SetupState& s, const ustring& command);

// How the permissions a command changes are saved first.
struct PermissionsSave {
  ustring object;       // as the command names it, quotes included
  ustring saveCommand;  // lists them into the backup file
};
// Nothing for a command that names no file or registry object.
std::optional<PermissionsSave> PlanPermissionsSave(const ustring& command, const ustring& backupFile);
// The command that puts a backup file's permissions back.
ustring RestoreCommand(const ustring& backupFile);
// The backup file of a restore command ("-actn restore"), if it is one.
std::optional<ustring> RestoredBackupFile(const ustring& command);

// The log line for the tool's exit code after a change.
ustring AclExitCodeLogLine(int code);
// Exit codes after which the change stands (its saved permissions are
// restored at uninstallation).
bool ChangeStands(int code);

}  // namespace qel
