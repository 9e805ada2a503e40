#pragma once
// Carrying out the registry lines of an uninstall definition file: the
// undo lines the installation recorded and the author's UNINSTALLREGISTRY
// lines, in the statement syntax of the definition's REGISTRY section.
#include <set>
#include <vector>

#include "core/setup_context.h"
#include "install/registry/registry_statements.h"

namespace qel {

enum class UndoResult {
  Done,     // the change is undone (or there was nothing left to undo)
  Kept,     // a key that now holds subkeys or values the installation did not make
  Failed,   // the registry refused
  Unknown,  // not a registry statement
};

// The values the installation made, as the DELETEVALUE lines of its
// uninstall data name them: a key that holds no subkeys and no values but
// these is the installation's to delete.
class InstalledValues {
 public:
  InstalledValues() = default;
  InstalledValues(const std::vector<RegistryStatement>& lines, RegistryView defaultView);
  bool Contains(RootKey root, RegistryView view, const ustring& subkey, const ustring& name) const;

 private:
  std::set<ustring> ids_;
};

// Carries out `line` in its view, or `defaultView` when it names none. A
// DELETEKEY line deletes a key only when it holds nothing but the values in
// `made`, or, with `withItsValues` (the installed-programs entry, whose values
// Setup writes without undo lines), only when it has no subkeys.
UndoResult CarryOutRegistryUndo(SetupContext& ctx, const RegistryStatement& line, RegistryView defaultView,
                                const InstalledValues& made = {}, bool withItsValues = false);

}  // namespace qel
