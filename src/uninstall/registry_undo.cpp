#include "uninstall/registry_undo.h"

namespace qel {

namespace {

struct RootName {
  const char16_t* name;
  RootKey root;
};

constexpr RootName kRoots[] = {
    {u"HKEY_LOCAL_MACHINE", RootKey::LocalMachine}, {u"HKEY_CURRENT_USER", RootKey::CurrentUser},
    {u"HKEY_CLASSES_ROOT", RootKey::ClassesRoot},   {u"HKEY_USERS", RootKey::Users},
    {u"HKLM", RootKey::LocalMachine},               {u"HKCU", RootKey::CurrentUser},
    {u"HKCR", RootKey::ClassesRoot},               {u"HKU", RootKey::Users},
};

// "ROOT\key": the root and the key below it.
bool SplitRoot(const ustring& path, RegistryUndo& undo) {
  for (const RootName& r : kRoots) {
    ustring prefix = ustring(r.name) + u"\\";
    if (!StartsWithNoCase(path, prefix)) continue;
    undo.root = r.root;
    undo.key = RemoveTrailingBackslash(path.substr(prefix.size()));
    return !undo.key.empty();
  }
  return false;
}

}  // namespace

RegistryUndo ParseRegistryUndo(const ustring& line) {
  RegistryUndo undo;
  ustring text = Trim(line);
  // View markers, and a keep marker that does not concern the uninstaller.
  for (bool found = true; found;) {
    found = false;
    for (const char16_t* marker : {u"[64BIT]", u"[32BIT]", u"[KEEP]"}) {
      if (!StartsWithNoCase(text, marker)) continue;
      if (ustring(marker) == u"[64BIT]") undo.view = RegistryView::Bits64;
      if (ustring(marker) == u"[32BIT]") undo.view = RegistryView::Bits32;
      text = Trim(text.substr(ustring_view(marker).size()));
      found = true;
    }
  }
  if (StartsWithNoCase(text, u"DELETEKEY:")) {
    undo.kind = RegistryUndo::Kind::DeleteKey;
    undo.valid = SplitRoot(Trim(text.substr(10)), undo);
  } else if (StartsWithNoCase(text, u"DELETEVALUE:")) {
    undo.kind = RegistryUndo::Kind::DeleteValue;
    ustring rest = Trim(text.substr(12));
    size_t tag = FindNoCase(rest, u"<VALUE>");
    if (tag != ustring::npos) {
      undo.valueName = rest.substr(tag + 7);
      undo.valid = SplitRoot(rest.substr(0, tag), undo);
    }
  }
  return undo;
}

bool CarryOutRegistryUndo(SetupContext& ctx, const RegistryUndo& undo, RegistryView defaultView) {
  Registry& registry = ctx.os.registry;
  RegistryView view = undo.view.value_or(defaultView);
  switch (undo.kind) {
    case RegistryUndo::Kind::DeleteKey:
      return !registry.KeyExists(undo.root, undo.key, view) || registry.DeleteKey(undo.root, undo.key, view);
    case RegistryUndo::Kind::DeleteValue:
      return !registry.ValueExists(undo.root, undo.key, undo.valueName, view) ||
             registry.DeleteValue(undo.root, undo.key, undo.valueName, view);
    case RegistryUndo::Kind::Other:
      return false;
  }
  return false;
}

}  // namespace qel
