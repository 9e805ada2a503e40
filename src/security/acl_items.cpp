/*
 * Reads the definition's security items into SetupState. ReadAclItemBlock scans an ACLITEM block
 * line by line, fills an AclItem field for each key found, and appends the item at the closing
 * line. ParseModifyRightsLine splits one MODIFYRIGHTS value at its tags. Malformed input goes to
 * DefinitionErrorBox. NormalizeRightName maps a right to the spelling in the table of Windows
 * right names.
 */
#include "security/acl_items.h"

#include <algorithm>
#include <optional>

#include "definition/definition_errors.h"

namespace qel {

namespace {

// The value after `key` in the trimmed line, the key found ignoring case.
std::optional<ustring> ValueOf(const ustring& trimmed, ustring_view key) {
  // The key is found anywhere in the line, at its first match. The value is the rest of the
  // trimmed line, e.g. "ACLMODE: DENY" gives " DENY" with its leading blank.
  size_t at = FindNoCase(trimmed, key);
  if (at == ustring::npos) return std::nullopt;
  return trimmed.substr(at + key.size());
}

void ReadAclItemLine(AclItem& item, const ustring& line) {
  const ustring trimmed = Trim(line);
  struct Key {
    const char16_t* key;
    ustring AclItem::*field;
  };
  static const Key kKeys[] = {
      {u"ACLWHEN:", &AclItem::When},           {u"ACLAPPLIESTO:", &AclItem::Trustee},
      {u"ACLMODE:", &AclItem::Mode},           {u"ACLPERMISSION:", &AclItem::Permission},
      {u"ACLOBJECT:", &AclItem::ObjectPath},   {u"ACLCUSTOMLINE:", &AclItem::CustomLine},
  };
  // Every key is tried on every line, so a line carrying two keys sets both fields, a later line
  // for the same key overwrites an earlier one, and a line with no key changes nothing.
  for (const Key& key : kKeys)
    if (std::optional<ustring> value = ValueOf(trimmed, key.key)) item.*key.field = *value;
}

constexpr char16_t kMissingType[] = u"QELset.dat ERROR: You are missing a <TYPE> setting in a MODIFYRIGHTS statement.";
constexpr char16_t kMissingRight[] =
    u"QELset.dat ERROR: You are missing a <RIGHT> setting in a MODIFYRIGHTS statement, or the <RIGHT> setting is "
    u"incorrectly before the <TYPE> setting.";
constexpr char16_t kInvalidType[] = u"QELset.dat ERROR: A <RIGHT> setting in a MODIFYRIGHTS statement contains an "
                                    u"invalid value.";

// The privilege and logon-right constants of Windows.
constexpr const char16_t* kRightNames[] = {
    u"SeAssignPrimaryTokenPrivilege", u"SeAuditPrivilege", u"SeBackupPrivilege", u"SeBatchLogonRight",
    u"SeChangeNotifyPrivilege", u"SeCreateGlobalPrivilege", u"SeCreatePagefilePrivilege",
    u"SeCreatePermanentPrivilege", u"SeCreateSymbolicLinkPrivilege", u"SeCreateTokenPrivilege", u"SeDebugPrivilege",
    u"SeDenyBatchLogonRight", u"SeDenyInteractiveLogonRight", u"SeDenyNetworkLogonRight",
    u"SeDenyServiceLogonRight", u"SeImpersonatePrivilege", u"SeIncreaseBasePriorityPrivilege",
    u"SeIncreaseQuotaPrivilege", u"SeIncreaseWorkingSetPrivilege", u"SeInteractiveLogonRight",
    u"SeLoadDriverPrivilege", u"SeLockMemoryPrivilege", u"SeMachineAccountPrivilege", u"SeManageVolumePrivilege",
    u"SeNetworkLogonRight", u"SeProfileSingleProcessPrivilege", u"SeRelabelPrivilege", u"SeRemoteShutdownPrivilege",
    u"SeRestorePrivilege", u"SeSecurityPrivilege", u"SeServiceLogonRight", u"SeShutdownPrivilege",
    u"SeSystemEnvironmentPrivilege", u"SeSystemProfilePrivilege", u"SeSystemtimePrivilege",
    u"SeTakeOwnershipPrivilege", u"SeTcbPrivilege", u"SeTimeZonePrivilege", u"SeTrustedCredManAccessPrivilege",
    u"SeUndockPrivilege", u"SeUnsolicitedInputPrivilege",
};

}  // namespace

int ReadAclItemBlock(SetupState& s, int start, int sectionEnd) {
  AclItem item;
  // start is 1-based, hence the -1. ObjectType comes from the opening "ACLITEM:" line itself and
  // is empty when the key is absent.
  item.ObjectType = ValueOf(Trim(s.DefinitionLines[size_t(start - 1)]), u"ACLITEM:").value_or(u"");
  // The scan stops at the first of three limits: kMaxAclItemLines + 1 lines past start, the line
  // before sectionEnd, and the last definition line. E.g. start 10 and sectionEnd 20 give min(25,
  // 19, size) = 19.
  int last = std::min({start + kMaxAclItemLines + 1, sectionEnd - 1, int(s.DefinitionLines.size())});
  for (int i = start + 1; i <= last; ++i) {
    const ustring& line = s.DefinitionLines[size_t(i - 1)];
    // A line mentioning /ACLITEM anywhere closes the block. One trailing backslash is dropped from
    // the object path, e.g. "C:\App\" becomes "C:\App".
    if (ContainsNoCase(line, u"/ACLITEM")) {
      if (item.ObjectPath.ends_with(u'\\')) item.ObjectPath.pop_back();
      s.AclItems.push_back(std::move(item));
      return i;
    }
    ReadAclItemLine(item, line);
  }
  // Reached when no closing line lies within the limits.
  DefinitionErrorBox(u"QELSET.DAT ERROR: You are missing a closing /ACLITEM line in the <MISCELLANEOUS> section.");
}

void RequireUninstallerForAclItems(const SetupState& s) {
  // Only a patch is exempt, with InstallType compared to "Patch" exactly, case included.
  if (!s.AclItems.empty() && s.UninstallerFileName.empty() && s.InstallType != u"Patch")
    DefinitionErrorBox(u"QELSET.DAT ERROR: You must enable Uninstall Support in order to use ACLITEM (Security "
                       u"Permissions).");
}

ModifyRightsItem ParseModifyRightsLine(const ustring& value) {
  // <RIGHT> is searched for only from <TYPE> on, so a <RIGHT> written before <TYPE> counts as
  // missing.
  size_t type = FindNoCase(value, u"<TYPE>");
  if (type == ustring::npos) DefinitionErrorBox(kMissingType);
  size_t right = FindNoCase(value, u"<RIGHT>", type);
  if (right == ustring::npos) DefinitionErrorBox(kMissingRight);
  ModifyRightsItem item;
  item.Account = Trim(ustring_view(value).substr(0, type));
  // 6 and 7 are the lengths of "<TYPE>" and "<RIGHT>". The type is matched by substring, ADD
  // before REM. E.g. "Users<TYPE>Remove<RIGHT>SeBatchLogonRight" gives Account "Users", Add false
  // and Right "SeBatchLogonRight".
  ustring kind = ToUpper(value.substr(type + 6, right - type - 6));
  if (kind.find(u"ADD") != ustring::npos) item.Add = true;
  else if (kind.find(u"REM") != ustring::npos) item.Add = false;
  else DefinitionErrorBox(kInvalidType);
  ustring rest = value.substr(right + 7);
  // Everything from <NOUNINSTALL> on is cut off the right. The flag makes the rights step journal
  // the change as not for uninstall.
  size_t noUninstall = FindNoCase(rest, u"<NOUNINSTALL>");
  if (noUninstall != ustring::npos) {
    item.NoUninstall = true;
    rest.resize(noUninstall);
  }
  item.Right = Trim(rest);
  return item;
}

ustring NormalizeRightName(const ustring& name) {
  // Comparison ignores case, e.g. "sebatchlogonright" returns "SeBatchLogonRight"; an unknown name
  // comes back as written.
  for (const char16_t* known : kRightNames)
    if (EqualsNoCase(name, known)) return known;
  return name;
}

}  // namespace qel
