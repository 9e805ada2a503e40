// The registry of the in-memory Windows: one tree of keys as Windows stores
// it, seen through the 32-bit and the 64-bit view the way 64-bit Windows
// (7 and later) maps them. Names compare case-insensitively, a created key
// gets its missing parents, failures leave Windows' error codes, and faults
// can be injected per call and key.
#include "fakes/fake_windows.h"

#include <initializer_list>

namespace qel::fake {

namespace {

constexpr uint32_t kNotFound = 2, kAccessDenied = 5, kInvalidParameter = 87;
constexpr char16_t kWowNode[] = u"Wow6432Node";

ustring RootName(RootKey root) {
  switch (root) {
    case RootKey::ClassesRoot: return u"HKEY_CLASSES_ROOT";
    case RootKey::CurrentUser: return u"HKEY_CURRENT_USER";
    case RootKey::LocalMachine: return u"HKEY_LOCAL_MACHINE";
    case RootKey::Users: return u"HKEY_USERS";
    case RootKey::CurrentConfig: return u"HKEY_CURRENT_CONFIG";
  }
  return {};
}

using Parts = std::vector<ustring>;

Parts Components(const ustring& key) {
  Parts parts;
  for (ustring& part : Split(key, u'\\'))
    if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

bool StartsWith(const Parts& parts, size_t from, std::initializer_list<ustring_view> prefix) {
  if (parts.size() < from + prefix.size()) return false;
  size_t i = from;
  for (ustring_view name : prefix)
    if (!EqualsNoCase(parts[i++], name)) return false;
  return true;
}

// The subkeys of a Classes key that keep a separate 32-bit copy under
// Classes\Wow6432Node (the COM registrations); the rest of Classes, file
// types and ProgIDs, is one key for both views. Wine 8 differs here: it
// keeps all of HKLM\SOFTWARE\Classes apart and none of HKCU's.
bool IsRedirectedClassesKey(const ustring& name) {
  for (ustring_view redirected : {u"CLSID", u"DirectShow", u"Interface", u"Media Type", u"MediaFoundation"})
    if (EqualsNoCase(name, redirected)) return true;
  return false;
}

// Keys below HKLM\SOFTWARE that both views share, besides Classes. Windows
// lists many more; these are the ones an installation touches (Wine shares
// them too).
bool IsSharedSoftwareKey(const Parts& parts) {
  return StartsWith(parts, 1, {u"Microsoft", u"Windows", u"CurrentVersion", u"App Paths"}) ||
         StartsWith(parts, 1, {u"Microsoft", u"Windows", u"CurrentVersion", u"Policies"});
}

ustring Joined(const ustring& root, const Parts& parts) {
  ustring path = root;
  for (const ustring& part : parts) path += u"\\" + part;
  return path;
}

bool IsRootLocation(const ustring& location) { return location.find(u'\\') == ustring::npos; }

}  // namespace

ustring FakeWindows::RegistryLocation(RootKey root, const ustring& key, RegistryView view) const {
  Parts parts = Components(key);
  // HKEY_CLASSES_ROOT shows HKLM\SOFTWARE\Classes (the per-user classes
  // merged over it on Windows are not modelled).
  if (root == RootKey::ClassesRoot) {
    root = RootKey::LocalMachine;
    parts.insert(parts.begin(), {u"SOFTWARE", u"Classes"});
  }
  const bool bits32 = view == RegistryView::Bits32;
  auto redirectAt = [&](size_t index) { parts.insert(parts.begin() + ptrdiff_t(index), kWowNode); };
  if (root == RootKey::LocalMachine && parts.size() >= 2 && EqualsNoCase(parts[0], u"SOFTWARE")) {
    if (EqualsNoCase(parts[1], kWowNode)) {
      // Named outright it is the 32-bit copy in either view; its Classes is a
      // link to Classes\Wow6432Node.
      if (parts.size() >= 3 && EqualsNoCase(parts[2], u"Classes")) {
        parts.erase(parts.begin() + 1);
        if (!(parts.size() >= 3 && EqualsNoCase(parts[2], kWowNode))) redirectAt(2);
      }
    } else if (EqualsNoCase(parts[1], u"Classes")) {
      if (bits32 && parts.size() >= 3 && IsRedirectedClassesKey(parts[2])) redirectAt(2);
    } else if (bits32 && !IsSharedSoftwareKey(parts)) {
      redirectAt(1);
    }
  }
  // HKCU\Software is shared, but for the COM keys of its classes.
  if (root == RootKey::CurrentUser && bits32 && StartsWith(parts, 0, {u"Software", u"Classes"}) &&
      parts.size() >= 3 && IsRedirectedClassesKey(parts[2])) {
    redirectAt(2);
  }
  // While impersonating, HKEY_CURRENT_USER is the logged-on user's hive.
  if (root == RootKey::CurrentUser && impersonating) return Joined(loggedOnUserHive, parts);
  return Joined(RootName(root), parts);
}

FakeWindows::RegistryValues* FakeWindows::FindKey(const ustring& location) {
  // The root keys always exist.
  if (IsRootLocation(location)) return &registryKeys[location];
  auto it = registryKeys.find(location);
  return it == registryKeys.end() ? nullptr : &it->second;
}

bool FakeWindows::RegistryRefused(std::string_view call, const ustring& location) {
  if (!registryFault) return false;
  uint32_t error = registryFault(call, location);
  if (error) lastError = error;
  return error != 0;
}

void FakeWindows::CreateWithParents(RootKey root, const ustring& key, RegistryView view) {
  // Every level of the key as the view sees it, and every stored level on
  // the way there (SOFTWARE\Wow6432Node itself for a redirected key).
  Parts parts = Components(key);
  Parts levels;
  for (const ustring& part : parts) {
    levels.push_back(part);
    ustring location = RegistryLocation(root, Joined(u"", levels).substr(1), view);
    for (size_t slash = location.find(u'\\'); slash != ustring::npos; slash = location.find(u'\\', slash + 1))
      registryKeys.try_emplace(location.substr(0, slash));
    registryKeys.try_emplace(location);
  }
}

bool FakeWindows::KeyExists(RootKey root, const ustring& key, RegistryView view) {
  ustring location = RegistryLocation(root, key, view);
  if (RegistryRefused("KeyExists", location)) return false;
  return FindKey(location) ? true : Fail(kNotFound);
}

bool FakeWindows::ValueExists(RootKey root, const ustring& key, const ustring& name, RegistryView view) {
  ustring location = RegistryLocation(root, key, view);
  if (RegistryRefused("ValueExists", location)) return false;
  RegistryValues* values = FindKey(location);
  return values && values->count(name) ? true : Fail(kNotFound);
}

std::optional<RegistryValue> FakeWindows::QueryValue(RootKey root, const ustring& key, const ustring& name,
                                                     RegistryView view) {
  ustring location = RegistryLocation(root, key, view);
  if (RegistryRefused("QueryValue", location)) return std::nullopt;
  RegistryValues* values = FindKey(location);
  if (!values) return Fail(kNotFound), std::nullopt;
  auto it = values->find(name);
  if (it == values->end()) return Fail(kNotFound), std::nullopt;
  return it->second;
}

bool FakeWindows::CreateKey(RootKey root, const ustring& key, RegistryView view) {
  if (RegistryRefused("CreateKey", RegistryLocation(root, key, view))) return false;
  CreateWithParents(root, key, view);
  return true;
}

bool FakeWindows::SetValue(RootKey root, const ustring& key, const ustring& name, const RegistryValue& value,
                           RegistryView view) {
  ustring location = RegistryLocation(root, key, view);
  if (RegistryRefused("SetValue", location)) return false;
  CreateWithParents(root, key, view);
  (*FindKey(location))[name] = value;
  return true;
}

bool FakeWindows::DeleteValue(RootKey root, const ustring& key, const ustring& name, RegistryView view) {
  ustring location = RegistryLocation(root, key, view);
  if (RegistryRefused("DeleteValue", location)) return false;
  RegistryValues* values = FindKey(location);
  if (!values || !values->erase(name)) return Fail(kNotFound);
  return true;
}

bool FakeWindows::DeleteKey(RootKey root, const ustring& key, RegistryView view) {
  ustring location = RegistryLocation(root, key, view);
  // Never a whole hive.
  if (IsRootLocation(location)) return Fail(kInvalidParameter);
  auto top = registryKeys.find(location);
  if (top == registryKeys.end()) {
    if (RegistryRefused("DeleteKey", location)) return false;
    return Fail(kNotFound);
  }
  // The key and everything stored below it; a subkey sorts after its parent,
  // so walking backwards deletes the deepest first.
  std::vector<ustring> tree{top->first};
  ustring below = top->first + u"\\";
  for (auto it = registryKeys.lower_bound(below); it != registryKeys.end() && StartsWithNoCase(it->first, below); ++it)
    tree.push_back(it->first);
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
    if (RegistryRefused("DeleteKey", *it)) return false;
    registryKeys.erase(*it);
  }
  return true;
}

bool FakeWindows::DeleteLeafKey(RootKey root, const ustring& key, RegistryView view) {
  ustring location = RegistryLocation(root, key, view);
  if (IsRootLocation(location)) return Fail(kInvalidParameter);
  auto top = registryKeys.find(location);
  if (top == registryKeys.end()) return RegistryRefused("DeleteKey", location) ? false : Fail(kNotFound);
  // Windows refuses a key that still has subkeys.
  ustring below = top->first + u"\\";
  auto child = registryKeys.lower_bound(below);
  if (child != registryKeys.end() && StartsWithNoCase(child->first, below)) return Fail(kAccessDenied);
  if (RegistryRefused("DeleteKey", location)) return false;
  registryKeys.erase(top);
  return true;
}

std::optional<KeyContents> FakeWindows::ListKey(RootKey root, const ustring& key, RegistryView view) {
  ustring location = RegistryLocation(root, key, view);
  if (RegistryRefused("ListKey", location)) return std::nullopt;
  RegistryValues* values = FindKey(location);
  if (!values) return Fail(kNotFound), std::nullopt;
  KeyContents contents;
  for (const auto& [name, value] : *values) contents.values.push_back(name);
  // The children: stored keys one level below, in name order.
  ustring below = location + u"\\";
  for (auto it = registryKeys.lower_bound(below); it != registryKeys.end() && StartsWithNoCase(it->first, below); ++it)
    if (it->first.find(u'\\', below.size()) == ustring::npos) contents.subkeys.push_back(it->first.substr(below.size()));
  return contents;
}

}  // namespace qel::fake
