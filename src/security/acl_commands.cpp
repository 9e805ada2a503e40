/*
 * Turns ACLITEM settings into command lines for the ACL tool and interprets what the tool returns.
 * Trustee, permission and mode words written in the definition are mapped through small tables to
 * the tool's tokens. PlanPermissionsSave derives a list command from a change command; that list
 * command backs up the parts the change touches. RestoreCommand and RestoredBackupFile build and
 * recognise the matching restore. AclExitCodeLogLine and ChangeStands read the exit code
 * afterwards.
 */
#include "security/acl_commands.h"

#include "security/acl_tool.h"

namespace qel {

namespace {

// Pairs the word a definition writes, in upper case, with the text passed to the tool.
struct Word {
  const char16_t *written, *passed;
};

constexpr Word kTrustees[] = {
    {u"ADMINISTRATORS", u"S-1-5-32-544"}, {u"USERS", u"S-1-5-32-545"},        {u"EVERYONE", u"S-1-1-0"},
    {u"AUTHENTICATED USERS", u"S-1-5-11"}, {u"GUESTS", u"S-1-5-32-546"},       {u"POWER USERS", u"S-1-5-32-547"},
};
constexpr Word kPermissions[] = {
    {u"FULL", u"full"},   {u"READ", u"read"},     {u"READ & EXECUTE", u"read_ex"}, {u"WRITE", u"write"},
    {u"CHANGE", u"change"}, {u"PROFILE", u"profile"}, {u"LIST FOLDER", u"list_folder"},
};
constexpr Word kModes[] = {
    {u"SET (REPLACE WITH)", u"set"}, {u"GRANT (ADD TO)", u"grant"}, {u"DENY", u"deny"}, {u"REVOKE", u"revoke"}};

// Only the input is upper-cased, since table entries already are. An unknown word is passed on
// lower-cased, e.g. "Read" gives "read" from the table and "Modify" gives "modify".
template <size_t N>
ustring Translate(const Word (&words)[N], const ustring& written) {
  ustring upper = ToUpper(written);
  for (const Word& word : words)
    if (upper == word.written) return word.passed;
  return ToLower(written);
}

bool IsRegistryType(const ustring& type) { return EqualsNoCase(type, u"REGISTRY") || EqualsNoCase(type, u"REG"); }

// The text after `key` up to the next blank, trimmed.
ustring WordAfter(const ustring& command, size_t keyEnd) {
  // keyEnd points just past "-REC ", and leading blanks are skipped, so "-rec   cont_obj -bckp x"
  // yields "cont_obj".
  ustring rest = TrimLeft(ustring_view(command).substr(keyEnd));
  return Trim(rest.substr(0, rest.find(u' ')));
}

}  // namespace

bool IsCustomAclItem(const AclItem& item) { return EqualsNoCase(Trim(item.ObjectType), u"CUSTOM"); }

bool IsUninstallAclItem(const AclItem& item) { return EqualsNoCase(Trim(item.When), u"UNINSTALL"); }

ustring AclTrustee(const SetupState& s, const ustring& written) {
  // A well-known group name matches ignoring case. Anything else, including a SID or DOMAIN\name,
  // passes through unchanged.
  if (EqualsNoCase(written, u"CURRENT USER"))
    return s.ImpersonateUser && !Trim(s.LoggedOnUser).empty() ? Trim(s.LoggedOnUser) : s.ProcessUserAccount;
  ustring upper = ToUpper(written);
  for (const Word& word : kTrustees)
    if (upper == word.written) return word.passed;
  return written;
}

ustring AclItemCommand(const SetupState& s, const AclItem& item) {
  ustring trustee = AclTrustee(s, item.Trustee);
  // s:y tells the tool the trustee is a SID, set whenever the translated name contains "S-1-".
  // E.g. trustee "Users", permission "Read" and mode "GRANT (ADD TO)" give
  // "n:S-1-5-32-545;p:read;m:grant;s:y;w:dacl".
  ustring entry = u"n:" + trustee + u";p:" + Translate(kPermissions, item.Permission) + u";m:" +
                  Translate(kModes, item.Mode) + u";s:" + (ContainsNoCase(trustee, u"S-1-") ? u"y" : u"n") +
                  u";w:dacl";
  // Quoted so that no text of the item, whatever it holds, becomes another
  // option of the tool.
  return u"-on " + QuoteArgument(item.ObjectPath) + u" -ot " + (IsRegistryType(Trim(item.ObjectType)) ? u"reg" : u"file") +
         u" -actn ace -ace " + QuoteArgument(entry);
}

ustring AclToolViewSwitch(const SetupState& s) {
  // ACLFORCE32USE overrides everything. Otherwise a 64-bit OS uses the 64-bit view when forced, or
  // when installing as 64-bit with the registry processed as 64-bit.
  bool sixtyFour = s.Is64BitOs && !s.AclForce32Use && (s.AclForce64Use || (s.InstallAs64Bit && s.ProcessRegistryAs64Bit));
  return sixtyFour ? u" -view 64" : u"";
}

bool RunsAsLoggedOnUser(const SetupState& s, const ustring& command) {
  // Needs an HKCU reference plus impersonation, with both a logged-on user and a user temp folder
  // named.
  return (ContainsNoCase(command, u"HKEY_CURRENT_USER") || ContainsNoCase(command, u"HKCU")) && s.ImpersonateUser &&
         !Trim(s.LoggedOnUser).empty() && !Trim(s.UserTempFolder).empty();
}

std::optional<PermissionsSave> PlanPermissionsSave(const ustring& command, const ustring& backupFile) {
  // Matching is on the command text, ignoring case. A command naming neither "-ot file" nor "-ot
  // reg" gives nothing to save.
  bool file = ContainsNoCase(command, u"-OT FILE"), registry = ContainsNoCase(command, u"-OT REG");
  if (!file && !registry) return std::nullopt;
  size_t on = FindNoCase(command, u"-ON");
  size_t ot = on == ustring::npos ? ustring::npos : FindNoCase(command, u"-OT", on);
  PermissionsSave save;
  // The object is the raw text between "-on" and "-ot", quotes kept, so the save command reuses it
  // as written; e.g. `-on "C:\App" -ot file` gives `"C:\App"`. Lacking either switch leaves it
  // empty and nothing is saved.
  if (ot != ustring::npos) save.object = Trim(ustring_view(command).substr(on + 3, ot - on - 3));
  if (save.object.empty()) return std::nullopt;
  // By default both DACL and SACL are saved. If only DACL is mentioned, "d" is saved, unless its
  // first occurrence follows '_', in which case both are kept. If only SACL is mentioned, "s" is
  // saved. A command from AclItemCommand, with w:dacl, gives "d".
  ustring what = u"d,s";
  ustring upper = ToUpper(command);
  size_t dacl = upper.find(u"DACL");
  bool hasDacl = dacl != ustring::npos, hasSacl = upper.find(u"SACL") != ustring::npos;
  if (hasDacl && !hasSacl && (dacl == 0 || upper[dacl - 1] != u'_')) what = u"d";
  if (hasSacl && !hasDacl) what = u"s";
  // SETOWNER and SETGROUP add the owner and the group, e.g. a DACL-only command containing
  // setowner saves "d,o".
  if (upper.find(u"SETOWNER") != ustring::npos) what += u",o";
  if (upper.find(u"SETGROUP") != ustring::npos) what += u",g";
  // The change's recursion is repeated, so the save covers every object the change reaches.
  size_t rec = upper.find(u"-REC ");
  ustring recursion = rec == ustring::npos ? ustring() : WordAfter(command, rec + 5);
  save.saveCommand = u"-on " + save.object + u" -ot " + (registry ? u"reg" : u"file") + u" -actn list -lst \"f:sddl;w:" +
                     what + u"\"" + (recursion.empty() ? u"" : u" -rec " + recursion) + u" -bckp " +
                     QuoteArgument(backupFile);
  return save;
}

ustring RestoreCommand(const ustring& backupFile) {
  // The tool handles restore before reading -on or -ot, so those values are not used; the objects
  // come from the backup file.
  return u"-on \"dummy entry\" -ot file -actn restore -bckp " + QuoteArgument(backupFile);
}

std::optional<ustring> RestoredBackupFile(const ustring& command) {
  // Parsed with the tool's own splitter and parser, so quoting is read just as the tool reads it.
  // A parse failure, another action or a restore without -bckp gives nothing.
  std::optional<AclToolRequest> request = ParseAclToolArguments(SplitArguments(command));
  if (!request || !EqualsNoCase(request->action, u"restore") || request->backupFile.empty()) return std::nullopt;
  return request->backupFile;
}

ustring AclExitCodeLogLine(int code) {
  const ustring error = u" - ERROR: Unable to modify security permissions - return error code: " + ToText(code);
  // Codes 7 to 11 share one text. An unlisted code, e.g. 1, is logged as a possible problem rather
  // than an error.
  switch (code) {
    case 0: return u" - Success modifying security permissions";
    case 2: return error + u" (General Error)";
    case 3: return error + u" (Parameters incorrect)";
    case 4: return error + u" (Object could not be set)";
    case 5: return error + u" (access is denied / call to GetNamedSecurityInfo failed)";
    case 6: return error + u" (The SID for a trustee could not be found)";
    case 7: case 8: case 9: case 10: case 11: return error + u" (permissions specified are invalid)";
    case 12: return error + u" (privilege could not be enabled)";
    case 13: return error + u" (privilege could not be disabled)";
    case 20: return error + u" (registry path is incorrect)";
    case 22: return error + u" (registry key could not be opened)";
    case 23: return error + u" (enumeration of registry keys failed)";
    case 99: return error + u" (access is denied)";
    default: return u" - ERROR: Possible problem modifying security permissions - return error code: " + ToText(code);
  }
}

// Success and the two privilege codes, 12 and 13, count as standing; every other code does not.
bool ChangeStands(int code) { return code == 0 || code == 12 || code == 13; }

}  // namespace qel
