#pragma once
// Carrying out the registry lines of an uninstall definition file: the
// undo lines the installation recorded and the author's UNINSTALLREGISTRY
// lines, in the statement syntax of the definition's REGISTRY section.
#include "core/setup_context.h"
#include "install/registry/registry_statements.h"

namespace qel {

enum class UndoResult {
  Done,     // the change is undone (or there was nothing left to undo)
  Kept,     // a key that now holds subkeys the installation did not make
  Failed,   // the registry refused
  Unknown,  // not a registry statement
};

// Carries out `line` in its view, or `defaultView` when it names none.
UndoResult CarryOutRegistryUndo(SetupContext& ctx, const RegistryStatement& line, RegistryView defaultView);

}  // namespace qel
