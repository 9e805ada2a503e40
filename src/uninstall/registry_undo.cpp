#include "uninstall/registry_undo.h"

namespace qel {

UndoResult CarryOutRegistryUndo(SetupContext& ctx, const RegistryStatement& st, RegistryView defaultView) {
  Registry& registry = ctx.os.registry;
  RegistryView view = st.view.value_or(defaultView);
  bool known = StartsWithNoCase(st.text, u"CREATEKEY:") || StartsWithNoCase(st.text, u"DELETEKEY:") ||
               StartsWithNoCase(st.text, u"DELETEVALUE:") || StartsWithNoCase(st.text, u"SETKEYVALUE:");
  if (!known || st.subkey.empty()) return UndoResult::Unknown;
  auto result = [](bool ok) { return ok ? UndoResult::Done : UndoResult::Failed; };
  switch (st.kind) {
    case StatementKind::DeleteKey:
      if (!registry.KeyExists(st.root, st.subkey, view) || registry.DeleteLeafKey(st.root, st.subkey, view))
        return UndoResult::Done;
      // Only a key without subkeys goes: what another program put below it stays.
      return registry.KeyExists(st.root, st.subkey, view) ? UndoResult::Kept : UndoResult::Done;
    case StatementKind::DeleteValue:
      if (!st.hasValue) return UndoResult::Unknown;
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
