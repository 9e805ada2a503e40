/*
 * Turns one recorded registry undo statement into a registry call and sorts the outcome into an
 * UndoResult. InstalledValues is built once from the DELETEVALUE lines, as ids made of root, view,
 * upper-cased key and name. Before a key is deleted, HoldsOthers checks each value left in it
 * against those ids.
 */
#include "uninstall/registry_undo.h"

#include <algorithm>

namespace qel {

namespace {

// Key and name are upper-cased, so ids match in any letter case: root r, the 64-bit view, key
// Software\A and value x give "r|64|SOFTWARE\A<X".
ustring ValueId(RootKey root, RegistryView view, const ustring& subkey, const ustring& name) {
  // The name last: it may hold any character, the key no "<".
  return ToText(int(root)) + (view == RegistryView::Bits64 ? u"|64|" : u"|32|") + ToUpper(subkey) + u"<" +
         ToUpper(name);
}

// True when the key holds something the installation did not make.
bool HoldsOthers(Registry& registry, const RegistryStatement& st, RegistryView view, const InstalledValues& made,
                 bool withItsValues) {
  std::optional<KeyContents> contents = registry.ListKey(st.root, st.subkey, view);
  // A key that cannot be read is not known to be empty.
  if (!contents) return true;
  // Any subkey keeps the key, even one the installation made, so only leaf keys are deleted.
  if (!contents->subkeys.empty()) return true;
  // With withItsValues no subkeys is enough; otherwise each value name is looked up in made under
  // this statement's root, view and key.
  if (withItsValues) return false;
  return std::any_of(contents->values.begin(), contents->values.end(), [&](const ustring& name) {
    return !made.Contains(st.root, view, st.subkey, name);
  });
}

}  // namespace

InstalledValues::InstalledValues(const std::vector<RegistryStatement>& lines, RegistryView defaultView) {
  // Both the parsed kind and the literal text prefix must say DELETEVALUE, and a line without a
  // value name adds nothing.
  for (const RegistryStatement& st : lines)
    if (st.kind == StatementKind::DeleteValue && st.hasValue && StartsWithNoCase(st.text, u"DELETEVALUE:"))
      ids_.insert(ValueId(st.root, st.view.value_or(defaultView), st.subkey, st.valueName));
}

bool InstalledValues::Contains(RootKey root, RegistryView view, const ustring& subkey, const ustring& name) const {
  return ids_.count(ValueId(root, view, subkey, name)) > 0;
}

UndoResult CarryOutRegistryUndo(SetupContext& ctx, const RegistryStatement& st, RegistryView defaultView,
                                const InstalledValues& made, bool withItsValues) {
  Registry& registry = ctx.os.registry;
  RegistryView view = st.view.value_or(defaultView);
  bool known = StartsWithNoCase(st.text, u"CREATEKEY:") || StartsWithNoCase(st.text, u"DELETEKEY:") ||
               StartsWithNoCase(st.text, u"DELETEVALUE:") || StartsWithNoCase(st.text, u"SETKEYVALUE:");
  // Only the four statement prefixes are carried out; a line without a subkey comes back Unknown
  // without touching the registry.
  if (!known || st.subkey.empty()) return UndoResult::Unknown;
  auto result = [](bool ok) { return ok ? UndoResult::Done : UndoResult::Failed; };
  switch (st.kind) {
    case StatementKind::DeleteKey:
      // A key already gone counts as Done, so a run started again passes over it.
      if (!registry.KeyExists(st.root, st.subkey, view)) return UndoResult::Done;
      // What another program put into the key, a value or a subkey, keeps it.
      if (HoldsOthers(registry, st, view, made, withItsValues)) return UndoResult::Kept;
      if (registry.DeleteLeafKey(st.root, st.subkey, view)) return UndoResult::Done;
      // The delete call failed, but a key that no longer exists is still Done.
      return registry.KeyExists(st.root, st.subkey, view) ? UndoResult::Failed : UndoResult::Done;
    case StatementKind::DeleteValue:
      if (!st.hasValue) return UndoResult::Unknown;
      // DeleteValue is called only when the value still exists, so a missing value is Done.
      return result(!registry.ValueExists(st.root, st.subkey, st.valueName, view) ||
                    registry.DeleteValue(st.root, st.subkey, st.valueName, view));
    case StatementKind::SetKeyValue:
      if (!st.hasValue || !st.hasTo) return UndoResult::Unknown;
      return result(registry.SetValue(st.root, st.subkey, st.valueName, ValueFromUndo(st.data, st.type), view));
    case StatementKind::CreateKey:
      return result(registry.CreateKey(st.root, st.subkey, view));
  }
  return UndoResult::Unknown;
}

}  // namespace qel
