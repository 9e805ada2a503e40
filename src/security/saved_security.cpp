/*
 * Converts saved security entries to and from the line form "type|sddl|name" and writes a saved
 * entry back. The type is file, reg32 or reg64. Registry names are parsed against a table of five
 * roots, by long or short name, and are written back with the long name. ParseSavedSecurity reads
 * a whole text line by line, and RestoreSavedSecurity writes an entry's SDDL through Security.
 */
#include "security/saved_security.h"

#include "security/sddl_text.h"

namespace qel {

namespace {

struct RootName {
  const char16_t *longName, *shortName;
  RootKey root;
};

constexpr RootName kRoots[] = {
    {u"HKEY_CLASSES_ROOT", u"HKCR", RootKey::ClassesRoot},    {u"HKEY_CURRENT_USER", u"HKCU", RootKey::CurrentUser},
    {u"HKEY_LOCAL_MACHINE", u"HKLM", RootKey::LocalMachine},  {u"HKEY_USERS", u"HKU", RootKey::Users},
    {u"HKEY_CURRENT_CONFIG", u"HKCC", RootKey::CurrentConfig},
};

}  // namespace

std::optional<SecuredObject> ParseRegistryObject(const ustring& name, RegistryView view) {
  // With no backslash the whole name is the root and the path stays empty; "HKLM\Software\X\"
  // gives LocalMachine with the path "Software\X".
  size_t slash = name.find(u'\\');
  ustring root = name.substr(0, slash);
  for (const RootName& known : kRoots) {
    if (!EqualsNoCase(root, known.longName) && !EqualsNoCase(root, known.shortName)) continue;
    SecuredObject object{SecuredObject::Kind::RegistryKey, u"", known.root, view};
    if (slash != ustring::npos) object.path = RemoveTrailingBackslash(name.substr(slash + 1));
    return object;
  }
  return std::nullopt;
}

ustring ObjectName(const SecuredObject& object) {
  if (object.kind == SecuredObject::Kind::File) return object.path;
  for (const RootName& known : kRoots)
    if (known.root == object.root) return object.path.empty() ? ustring(known.longName) : known.longName + (u"\\" + object.path);
  return object.path;
}

ustring SavedSecurityLine(const SavedSecurity& saved) {
  const SecuredObject& o = saved.object;
  // Any view other than Bits64 is written as reg32.
  ustring type = o.kind == SecuredObject::Kind::File ? u"file" : o.view == RegistryView::Bits64 ? u"reg64" : u"reg32";
  return type + u"|" + saved.sddl + u"|" + ObjectName(o);
}

std::optional<SavedSecurity> ParseSavedSecurityLine(const ustring& line) {
  size_t first = line.find(u'|');
  size_t second = first == ustring::npos ? ustring::npos : line.find(u'|', first + 1);
  if (second == ustring::npos) return std::nullopt;
  // Only the first two bars split the line, so a name may contain further bars and the SDDL may
  // not; "reg64|<sddl>|HKLM\Software" gives a 64-bit LocalMachine key with the path "Software".
  ustring type = line.substr(0, first), name = line.substr(second + 1);
  SavedSecurity saved{{}, line.substr(first + 1, second - first - 1)};
  if (saved.sddl.empty() || name.empty()) return std::nullopt;
  if (type == u"file") {
    saved.object = {SecuredObject::Kind::File, name};
    return saved;
  }
  if (type != u"reg32" && type != u"reg64") return std::nullopt;
  std::optional<SecuredObject> key = ParseRegistryObject(name, type == u"reg64" ? RegistryView::Bits64 : RegistryView::Bits32);
  if (!key) return std::nullopt;
  saved.object = *key;
  return saved;
}

bool ParseSavedSecurity(const ustring& text, std::vector<SavedSecurity>& saved) {
  for (ustring line : Split(text, u'\n')) {
    // CRLF line ends are accepted and blank lines skipped. On a bad line the result is false, but
    // the entries before it stay in `saved`.
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    if (line.empty()) continue;
    std::optional<SavedSecurity> one = ParseSavedSecurityLine(line);
    if (!one) return false;
    saved.push_back(std::move(*one));
  }
  return true;
}

uint32_t RestoreSavedSecurity(Security& security, const SavedSecurity& saved) {
  uint32_t parts = PartsIn(saved.sddl);
  if (parts & kOwnerPart) {
    SecurityText now = security.ReadSecurity(saved.object, kOwnerPart);
    // The owner part is dropped only when the current owner reads back without error and equals
    // the saved one. If no part is left, nothing is written and 0 is returned.
    if (now.error == 0 && now.sddl == SplitSddl(saved.sddl).owner) parts &= ~uint32_t(kOwnerPart);
  }
  return parts ? security.WriteSecurity(saved.object, saved.sddl, parts) : 0;
}

}  // namespace qel
