// Security descriptors and account rights of the in-memory Windows: SDDL
// text per object, one entry per ApplyEntry, the local policy as a map of
// rights to SIDs.
#include <cstdio>

#include "fakes/fake_windows.h"
#include "security/sddl_text.h"

namespace qel::fake {

namespace {

constexpr uint32_t kNotFound = 2, kNoneMapped = 1332, kInvalidSid = 1337;

ustring Hex(uint32_t n) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", n);
  return FromAscii(text);
}

ustring InheritanceText(uint32_t inheritance) {
  return ustring(inheritance & 1 ? u"OI" : u"") + (inheritance & 2 ? u"CI" : u"");
}

// The DACL's entries one by one, after its flags.
std::vector<ustring> Entries(const ustring& dacl, ustring& head) {
  std::vector<ustring> entries;
  // The head is everything before the first '(' (for "D:PAI(A;;...)" that is "D:PAI"). With no '('
  // at all, open is npos, so the head is the whole text and there are no entries.
  size_t open = dacl.find(u'(');
  head = dacl.substr(0, open);
  while (open != ustring::npos) {
    // Each entry keeps its parentheses, and the next search starts from this entry's ')'.
    size_t close = dacl.find(u')', open);
    entries.push_back(dacl.substr(open, close - open + 1));
    open = dacl.find(u'(', close);
  }
  return entries;
}

// The SID an entry names: SDDL writes the well-known ones by alias.
ustring SidOfEntry(const ustring& field) {
  // Only these aliases are mapped. Any other trustee field, whether a SID or an alias not listed,
  // comes back unchanged, and the match is exact and case-sensitive.
  static const std::pair<const char16_t*, const char16_t*> kAliases[] = {
      {u"BA", u"S-1-5-32-544"}, {u"BU", u"S-1-5-32-545"}, {u"BG", u"S-1-5-32-546"}, {u"WD", u"S-1-1-0"},
      {u"AU", u"S-1-5-11"},     {u"SY", u"S-1-5-18"},
  };
  for (const auto& [alias, sid] : kAliases)
    if (field == alias) return sid;
  return field;
}

// An entry of the trustee's own: not inherited ("ID" in its flags).
bool IsOwnEntryOf(const ustring& entry, const ustring& sid) {
  // The parentheses are stripped and the rest split at ';'. An entry with other than six fields
  // never matches, so Set and Revoke leave it in place. fields[5] is the trustee and fields[1] the
  // flags.
  std::vector<ustring> fields = Split(entry.substr(1, entry.size() - 2), u';');
  return fields.size() == 6 && EqualsNoCase(SidOfEntry(fields[5]), sid) && fields[1].find(u"ID") == ustring::npos;
}

}  // namespace

// The prefixes keep files and keys apart. A key goes through its view-mapped location, so a key
// both views share has one descriptor and a redirected key has its own. ReadSecurity relies on
// "REG:" being four characters long.
ustring FakeWindows::SecurityKey(const SecuredObject& object) const {
  if (object.kind == SecuredObject::Kind::File) return u"FILE:" + Resolve(object.path);
  return u"REG:" + RegistryLocation(object.root, object.path, object.view);
}

// The fault hook is checked first, then a stored descriptor. An existing object without one reads
// as defaultSddl, and a missing object gives kNotFound. `parts` selects the sections returned.
SecurityText FakeWindows::ReadSecurity(const SecuredObject& object, uint32_t parts) {
  const ustring key = SecurityKey(object);
  if (securityFault)
    if (uint32_t error = securityFault("ReadSecurity", key)) return {error, u""};
  auto it = securityDescriptors.find(key);
  if (it != securityDescriptors.end()) return {0, SelectParts(it->second, parts)};
  bool exists = object.kind == SecuredObject::Kind::File
                    ? FileExists(object.path) || FolderExists(object.path)
                    : FindKey(key.substr(4)) != nullptr;
  if (!exists) return {kNotFound, u""};
  return {0, SelectParts(defaultSddl, parts)};
}

uint32_t FakeWindows::WriteSecurity(const SecuredObject& object, const ustring& sddl, uint32_t parts) {
  const ustring key = SecurityKey(object);
  if (securityFault)
    if (uint32_t error = securityFault("WriteSecurity", key)) return error;
  // The whole current descriptor is read so that sections not named in `parts` survive; with parts
  // = kDaclPart, only the DACL is replaced. This read also consults securityFault, as
  // "ReadSecurity".
  SecurityText now = ReadSecurity(object, kOwnerPart | kGroupPart | kDaclPart | kSaclPart);
  if (now.error) return now.error;
  SddlParts stored = SplitSddl(now.sddl), given = SplitSddl(sddl);
  if (parts & kOwnerPart) stored.owner = given.owner;
  if (parts & kGroupPart) stored.group = given.group;
  if (parts & kDaclPart) stored.dacl = given.dacl;
  if (parts & kSaclPart) stored.sacl = given.sacl;
  securityDescriptors[key] = JoinSddl(stored);
  return 0;
}

uint32_t FakeWindows::ApplyEntry(const SecuredObject& object, const AccessEntry& entry) {
  const ustring key = SecurityKey(object);
  if (securityFault)
    if (uint32_t error = securityFault("ApplyEntry", key)) return error;
  std::optional<ustring> sid = entry.trusteeIsSid ? std::optional<ustring>(entry.trustee) : SidOfAccount(entry.trustee);
  // A trustee given as a SID but not starting "S-1-" fails with kInvalidSid before the name
  // lookup. A name with no account gives kNoneMapped.
  if (entry.trusteeIsSid && !StartsWithNoCase(entry.trustee, u"S-1-")) return kInvalidSid;
  if (!sid) return kNoneMapped;
  SecurityText now = ReadSecurity(object, kOwnerPart | kGroupPart | kDaclPart | kSaclPart);
  if (now.error) return now.error;
  SddlParts parts = SplitSddl(now.sddl);
  ustring head;
  // An absent DACL starts as "D:", an empty head with no entries.
  std::vector<ustring> entries = Entries(parts.dacl.empty() ? ustring(u"D:") : parts.dacl, head);
  using Mode = AccessEntry::Mode;
  // Only the trustee's explicit entries go. Inherited ones (flag "ID") stay, and Revoke adds
  // nothing in their place.
  if (entry.mode == Mode::Set || entry.mode == Mode::Revoke)
    std::erase_if(entries, [&](const ustring& e) { return IsOwnEntryOf(e, *sid); });
  // For inheritance 3, mask 0x1200a9 and SID S-1-5-32-545, Grant and Set add
  // "(A;OICI;0x1200a9;;;S-1-5-32-545)". Deny goes in front of all entries. Neither Deny nor Grant
  // removes earlier entries.
  ustring ace = u";" + InheritanceText(entry.inheritance) + u";" + Hex(entry.mask) + u";;;" + *sid + u")";
  if (entry.mode == Mode::Deny) entries.insert(entries.begin(), u"(D" + ace);
  if (entry.mode == Mode::Grant || entry.mode == Mode::Set) entries.push_back(u"(A" + ace);
  parts.dacl = head;
  for (const ustring& e : entries) parts.dacl += e;
  securityDescriptors[key] = JoinSddl(parts);
  return 0;
}

std::optional<ustring> FakeWindows::AccountOfSid(const ustring& sid) {
  auto it = accountNames.find(sid);
  if (it == accountNames.end()) return std::nullopt;
  return it->second;
}

std::optional<ustring> FakeWindows::SidOfAccount(const ustring& account) {
  for (const auto& [sid, name] : accountNames) {
    // Without a backslash, find gives npos and npos + 1 is 0, so `bare` is the whole name. Either
    // the qualified or the bare name matches, and the first match in map order wins.
    ustring bare = name.substr(name.find(u'\\') + 1);
    if (EqualsNoCase(name, account) || EqualsNoCase(bare, account)) return sid;
  }
  return std::nullopt;
}

RightHolders FakeWindows::AccountsWithRight(const ustring& right) {
  if (listRightsStatus) return {listRightsStatus, {}};
  auto it = accountRights.find(right);
  // A right never granted and one whose holders were all removed both report kStatusNoMoreEntries.
  if (it == accountRights.end() || it->second.empty()) return {kStatusNoMoreEntries, {}};
  return {0, std::vector<ustring>(it->second.begin(), it->second.end())};
}

uint32_t FakeWindows::ChangeAccountRight(const ustring& sid, const ustring& right, bool add) {
  // Each call is recorded, even one that changeRightStatus makes fail, and a failed call changes
  // no rights.
  rightChanges.push_back({sid, right, add});
  if (changeRightStatus) return changeRightStatus;
  if (add) accountRights[right].insert(sid);
  else accountRights[right].erase(sid);
  return 0;
}

}  // namespace qel::fake
